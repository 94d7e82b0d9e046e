// TStringTesting.cpp - the string tests' shared readers and expectations.
#include "TStringTesting.h"

#include <cstdio>

namespace TStringTesting {

// Pads to eight digits, so 0x1F prints as "0x0000001F": ten characters and a terminator, which fit
// the 16-byte buffer.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Reading consumes the log: the events are joined in order and then cleared, so a second call
// straight after returns "". Expected traces are compared as exact text, so any change to the
// wording here breaks them.
std::string TakeTrace() {
    std::string trace;
    for (long i = 0; i < VemoStandIn::GetAllocatorEventCount(); ++i) {
        AllocatorEvent event = VemoStandIn::GetAllocatorEvent(i);
        std::string line;
        switch (event.kind) {
        case AllocatorEventKind::StringAllocate:
            line = "allocate " + std::to_string(event.requested);
            // The granted size appears only when it differs from the request: 24 requested and 32
            // granted gives "allocate 24=32", an exact grant just "allocate 24". A failed request
            // shows no grant and ends in " failed".
            if (!event.failed && event.granted != event.requested)
                line += "=" + std::to_string(event.granted);
            break;
        case AllocatorEventKind::StringRelease:
            line = "release " + std::to_string(event.requested);
            break;
        case AllocatorEventKind::Allocate:
            line = "mm-allocate " + std::to_string(event.requested);
            break;
        case AllocatorEventKind::Free:
            line = "mm-free";
            break;
        case AllocatorEventKind::Resize:
            line = "resize " + std::to_string(event.requested);
            break;
        }
        if (event.failed)
            line += " failed";
        trace += (trace.empty() ? "" : ", ") + line;
    }
    VemoStandIn::ClearAllocatorEvents();
    return trace;
}

// Null and empty strings both come back as "", so use ExpectNull or ExpectSharedEmpty where the
// difference matters.
std::string Text(const String& string) {
    return string.IsNull() ? "" : string.GetData();
}

// A failed ASSERT leaves only this helper; the calling test carries on.
void ExpectPrivateBlock(const String& string, const std::string& text, std::uint16_t refCount) {
    ASSERT_FALSE(string.IsNull());
    Block block(string);
    EXPECT_EQ(std::string(string.GetData()), text);
    EXPECT_EQ(string.GetLength(), static_cast<int>(text.size()));
    // The stored length counts the terminator, so "abc" has length 3 but stores 4.
    EXPECT_EQ(block.StoredLength(), text.size() + 1);
    EXPECT_EQ(block.RefCount(), refCount);
    EXPECT_EQ(block.Flags() & kSharedEmptyBit, 0) << "flags " << Hex(block.Flags());
    EXPECT_EQ(block.Overhead(), 20);
    EXPECT_GE(block.AllocSize() - block.Overhead(), block.StoredLength()) << "allocSize " << block.AllocSize();
    EXPECT_EQ(block.Guard(), kGuard) << Hex(block.Guard());
    EXPECT_EQ(block.TrailingGuard(), kGuard) << Hex(block.TrailingGuard());
}

void ExpectSharedEmpty(const String& string) {
    ASSERT_FALSE(string.IsNull());
    // Pointer identity is what separates the shared empty block from a private block that merely
    // holds "".
    EXPECT_EQ(string.GetData(), String::GetEmptyData());
    Block block(string);
    EXPECT_EQ(block.FirstWord(), 0x14090001u) << Hex(block.FirstWord());
    EXPECT_EQ(block.StoredLength(), 1u);
    EXPECT_EQ(block.AllocSize(), 22u);
    EXPECT_EQ(block.Guard(), kGuard) << Hex(block.Guard());
    EXPECT_EQ(block.TrailingGuard(), kGuard) << Hex(block.TrailingGuard());
    EXPECT_STREQ(string.GetData(), "");
    EXPECT_EQ(string.GetLength(), 0);
}

void ExpectNull(const String& string) {
    EXPECT_TRUE(string.IsNull());
    EXPECT_EQ(string.GetData(), nullptr);
    EXPECT_EQ(string.GetLength(), 0);
    EXPECT_EQ(string.Find("a", 0, Util::CaseSensitive), -1);
    EXPECT_EQ(string.ReverseFind('a', Util::CaseSensitive), -1);
    // Taking a substring of a null string must yield the shared empty string, not another null.
    ExpectSharedEmpty(string.Mid(0, -1));
    ExpectSharedEmpty(string.Mid(0));
}

const char* StartName(Start start) {
    switch (start) {
    case Start::SoleOwner:
        return "sole owner";
    case Start::Roomy:
        return "sole owner with room";
    case Start::Shared:
        return "shared";
    case Start::SharedEmpty:
        return "shared empty";
    case Start::SoleOwnerEmpty:
        return "sole owner of \"\"";
    case Start::SharedPrivateEmpty:
        return "shared \"\"";
    case Start::Null:
        return "null";
    }
    return "?";
}

// Only the two shared starts assign other. The text is used by SoleOwner, Roomy and Shared alone;
// the remaining starts ignore it.
void Prepare(Start start, const char* text, String& string, String& other) {
    switch (start) {
    case Start::SoleOwner:
        string = String(text);
        break;
    case Start::Roomy:
        // Nineteen characters go in first, so a shorter text assigned afterwards leaves spare room
        // if the block is kept.
        string = String("0123456789abcdefghi");
        EXPECT_TRUE(string.Assign(text));
        break;
    case Start::Shared:
        string = String(text);
        other = string;
        break;
    case Start::SharedEmpty:
        string.Empty();
        break;
    case Start::SoleOwnerEmpty:
        string = String("abc");
        EXPECT_TRUE(string.AssignCount(nullptr, 0));
        break;
    case Start::SharedPrivateEmpty:
        string = String("abc");
        EXPECT_TRUE(string.AssignCount(nullptr, 0));
        other = string;
        break;
    case Start::Null:
        // The constructor's allocation is made to fail, which leaves the string null; the setting
        // is then reset so later allocations are unaffected.
        VemoStandIn::FailAllocation(1);
        string = String("abc");
        VemoStandIn::FailAllocation(0);
        break;
    }
    // Drops the events of the setup, so the next trace covers only the operation under test.
    TakeTrace();
}

// The trace is taken before the other checks, so nothing they do can add to it.
void ExpectOutcome(const String& string, const String& other, Start start, const char* startText,
                   const Outcome& outcome) {
    EXPECT_EQ(TakeTrace(), outcome.trace);
    if (outcome.sharedEmpty)
        ExpectSharedEmpty(string);
    else
        ExpectPrivateBlock(string, outcome.text, 1);
    // Both strings shared one block at the start, so a count of 1 here proves that the operation
    // detached string and left other unchanged. For SharedPrivateEmpty, startText must be "",
    // since Prepare ignores its text there.
    if (start == Start::Shared || start == Start::SharedPrivateEmpty)
        ExpectPrivateBlock(other, startText, 1);
}

} // namespace TStringTesting
