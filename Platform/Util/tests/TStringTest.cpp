// TStringTest.cpp - the string's blocks, byte for byte, and its sharing.
#include "TString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VemoStandIn.h"
#include "VemoTestSupport.h"
#include "AllocationFailureSweep.h"
#include "StringBlock.h"

namespace {

using String = Util::TString<>;
using Allocator = Util::TStringAllocator<char>;
using VemoStandIn::AllocatorEvent;
using VemoStandIn::AllocatorEventKind;
using StringBlock::Block;
using StringBlock::kGuard;
using StringBlock::kSharedEmptyBit;
using StringBlock::MakeForeignBlock;
using StringBlock::ReleaseForeignBlock;

// "0x", eight digits and the NUL make eleven characters, so 16 are enough. Narrower values widen
// on the way in: flags of 0x41 print as 0x00000041.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// How another module holds a string: the object is its data pointer alone.
struct ForeignString {
    // Nothing releases this pointer when the object goes away. A test that puts a counted block
    // here must empty the string through AsString or hand the block to ReleaseForeignBlock, or
    // TearDown finds it still live.
    char* data;
    // The string works directly on `data`: after a write that moves or replaces the block, `data`
    // holds the new pointer. The reference is good only while this object lives.
    String& AsString() { return *reinterpret_cast<String*>(this); }
};
// AsString reads this object as a String, so a further member in String would make it reach past
// `data`.
static_assert(sizeof(ForeignString) == sizeof(String), "a string object is one pointer");

// The allocator calls since the last look, e.g. "allocate 24, resize 52,
// release 52". A grant other than the request shows as "allocate 24=32";
// "mm-" marks the memory manager's own Allocate and Free.
std::string TakeTrace() {
    std::string trace;
    // Events are joined in the order they happened, so a trace checks order as well as sizes:
    // "release 24, allocate 52" tells that the old block went before the new one came.
    for (long i = 0; i < VemoStandIn::GetAllocatorEventCount(); ++i) {
        AllocatorEvent event = VemoStandIn::GetAllocatorEvent(i);
        std::string line;
        switch (event.kind) {
        case AllocatorEventKind::StringAllocate:
            line = "allocate " + std::to_string(event.requested);
            // A failed request has no grant to show. 24 bytes asked and 25 granted read "allocate
            // 24=25"; an exact grant reads "allocate 24".
            if (!event.failed && event.granted != event.requested)
                line += "=" + std::to_string(event.granted);
            break;
        case AllocatorEventKind::StringRelease:
            // For a release, `requested` carries the size handed back, which is the size the block
            // was granted: a block shown as "allocate 24=25" goes back as "release 25".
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
        // The mark is added whatever the kind of call, so a refused growth reads "resize 84
        // failed".
        if (event.failed)
            line += " failed";
        trace += (trace.empty() ? "" : ", ") + line;
    }
    // The next look starts after this one. Tests also call TakeTrace and drop the answer, just to
    // forget the calls of their own preparation.
    VemoStandIn::ClearAllocatorEvents();
    return trace;
}

// What a string reads as: its text, or "" for a null string.
std::string Text(const String& string) {
    // A std::string must not be built from a null pointer. Null and "" read alike here, so a test
    // that has to tell them apart asks IsNull as well.
    return string.IsNull() ? "" : string.GetData();
}

// A private block holding exactly `text`, with `refCount` sharers and
// every fixed word in place.
void ExpectPrivateBlock(const String& string, const std::string& text, std::uint16_t refCount) {
    // A fatal failure leaves this helper but not the test that called it. It stops here because a
    // null string has no block for the lines below to read.
    ASSERT_FALSE(string.IsNull());
    Block block(string);
    EXPECT_EQ(std::string(string.GetData()), text);
    EXPECT_EQ(string.GetLength(), static_cast<int>(text.size()));
    // The stored length counts the NUL and GetLength does not: "abc" gives 4 and 3.
    EXPECT_EQ(block.StoredLength(), text.size() + 1);
    EXPECT_EQ(block.RefCount(), refCount);
    // Only the shared empty bit must be off. Other bits, such as a foreign maker's 0x40, pass
    // here, and tests that care compare the whole flag byte themselves.
    EXPECT_EQ(block.Flags() & kSharedEmptyBit, 0) << "flags " << Hex(block.Flags());
    EXPECT_EQ(block.Overhead(), 20);
    // "abc" in a 24-byte block leaves 24 - 20 = 4, just room for three characters and the NUL.
    // Larger blocks pass too; exact sizes are checked through the traces.
    EXPECT_GE(block.AllocSize() - block.Overhead(), block.StoredLength()) << "allocSize " << block.AllocSize();
    EXPECT_EQ(block.Guard(), kGuard) << Hex(block.Guard());
    EXPECT_EQ(block.TrailingGuard(), kGuard) << Hex(block.TrailingGuard());
}

// This module's shared empty block, untouched by any use.
void ExpectSharedEmpty(const String& string) {
    ASSERT_FALSE(string.IsNull());
    // The address has to match, not just the text: a string that holds "" in a block of its own
    // fails here.
    EXPECT_EQ(string.GetData(), String::GetEmptyData());
    Block block(string);
    // Read from the low end: count 0x0001, flags 0x09, overhead 0x14, which is 20. The flags are
    // the 0x01 of an ordinary block plus 0x08, the shared empty bit. The count stays 1 however
    // many strings point here.
    EXPECT_EQ(block.FirstWord(), 0x14090001u) << Hex(block.FirstWord());
    EXPECT_EQ(block.StoredLength(), 1u);
    EXPECT_EQ(block.AllocSize(), 22u);
    EXPECT_EQ(block.Guard(), kGuard) << Hex(block.Guard());
    EXPECT_EQ(block.TrailingGuard(), kGuard) << Hex(block.TrailingGuard());
    EXPECT_STREQ(string.GetData(), "");
    EXPECT_EQ(string.GetLength(), 0);
}

// What a null string reads as: "" everywhere, and no block at all.
void ExpectNull(const String& string) {
    EXPECT_TRUE(string.IsNull());
    EXPECT_EQ(string.GetData(), nullptr);
    EXPECT_EQ(string.GetLength(), 0);
    EXPECT_EQ(string.Find("a", 0, Util::CaseSensitive), -1);
    EXPECT_EQ(string.ReverseFind('a', Util::CaseSensitive), -1);
    // Mid does not hand the null on: both forms answer with the shared empty block, so their
    // result is an ordinary empty string.
    ExpectSharedEmpty(string.Mid(0, -1));
    ExpectSharedEmpty(string.Mid(0));
}

// Every test starts from the stand-in's defaults with this module's empty
// block made (it lives as long as the process), and must give back every
// block it makes.
class TStringTest : public testing::Test {
protected:
    // Members are initialised in the order they are declared. The defaults are therefore in place
    // before GetEmptyData may allocate, and m_live starts counting after the empty block exists.
    // Clearing the events then keeps the making of that block out of the test's first trace.
    TStringTest() : m_emptyMade(String::GetEmptyData() != nullptr) { VemoStandIn::ClearAllocatorEvents(); }

    // ASSERT_TRUE returns from the function it stands in, which a constructor does not allow, so
    // the check waits until here. Its failure also keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(m_emptyMade) << "the shared empty block could not be made"; }

    void TearDown() override {
        // The test body's own strings are gone by now, so a block still live was either leaked or
        // announced through ExpectLifetimeBlock. Without such a call the expected number is 0.
        EXPECT_EQ(m_live.Added(), m_lifetimeBlocks) << "blocks made by the test and never released";
    }

    // A block the test makes on purpose that lives until the process ends.
    void ExpectLifetimeBlock() { ++m_lifetimeBlocks; }

private:
    VemoTest::StandInDefaults m_defaults;
    bool m_emptyMade;
    VemoTest::LiveBlocks m_live;
    long m_lifetimeBlocks = 0;
};

// ---- Block operations ------------------------------------------------------

TEST_F(TStringTest, FreshBlocksAreJustLargeEnoughAndReadAsGranted) {
    struct Case {
        const char* text;
        // Grants are rounded up to a multiple of this: 24 at 5 becomes 25, and 30 at 7 becomes 35.
        // With 1 the grant equals the request.
        unsigned long granularity;
        const char* trace;
        std::uint32_t allocSize;
    };
    // A request is 20 plus the characters and their NUL, rounded up to even: "a" needs 2 and asks
    // for 22, "ab" needs 3 and asks for 24, "123456789" needs 10 and asks for 30.
    const Case cases[] = {
        {"a", 1, "allocate 22", 22},
        {"ab", 1, "allocate 24", 24},
        {"abc", 1, "allocate 24", 24},
        {"123456789", 1, "allocate 30", 30},
        {"abc", 5, "allocate 24=25", 25}, // trailing guard at 21, unaligned
        {"abc", 16, "allocate 24=32", 32},
        {"123456789", 7, "allocate 30=35", 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " granularity " + std::to_string(c.granularity));
        VemoStandIn::SetStringAllocatorGranularity(c.granularity);
        // Kept outside the inner scope, because the header can no longer be read once the string
        // has released its block.
        const void* start = nullptr;
        {
            String string(c.text);
            EXPECT_EQ(TakeTrace(), c.trace);
            Block block(string);
            start = block.Start();
            EXPECT_EQ(block.FirstWord(), 0x14010001u) << Hex(block.FirstWord());
            EXPECT_EQ(block.AllocSize(), c.allocSize);
            ExpectPrivateBlock(string, c.text, 1);
        }
        // The last sharer gives the block back with the size it was granted.
        ASSERT_EQ(VemoStandIn::GetAllocatorEventCount(), 1);
        // Fetched before TakeTrace below, which clears the events. The trace shows no addresses,
        // so the block's identity has to be compared here.
        AllocatorEvent release = VemoStandIn::GetAllocatorEvent(0);
        EXPECT_EQ(release.block, start);
        EXPECT_EQ(TakeTrace(), "release " + std::to_string(c.allocSize));
    }
}

// `n` includes the NUL. An odd `n` gains one byte and there is room for at least 2, so 0, 1 and 2
// all ask for 22, while 41 becomes 42 and asks for 62.
TEST_F(TStringTest, AllocateDataAsksForTwentyPlusCharactersRoundedToEven) {
    struct Case {
        std::uint32_t n;
        const char* trace;
    };
    const Case cases[] = {
        {0, "allocate 22, release 22"},   {1, "allocate 22, release 22"},   {2, "allocate 22, release 22"},
        {3, "allocate 24, release 24"},   {10, "allocate 30, release 30"},  {11, "allocate 32, release 32"},
        {41, "allocate 62, release 62"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n));
        char* data = Allocator::AllocateData(c.n);
        ASSERT_NE(data, nullptr);
        Block block(data);
        EXPECT_EQ(block.FirstWord(), 0x14010001u) << Hex(block.FirstWord());
        // AllocateData sets the first word and both guards but leaves the stored length at 0.
        // Whoever calls it writes the text and its length.
        EXPECT_EQ(block.StoredLength(), 0u);
        EXPECT_EQ(block.Guard(), kGuard) << Hex(block.Guard());
        EXPECT_EQ(block.TrailingGuard(), kGuard) << Hex(block.TrailingGuard());
        Allocator::ReleaseData(data);
        EXPECT_EQ(TakeTrace(), c.trace);
    }
}

// Up to 4096 the capacity is the smallest power of two that holds `n`, starting at 32, so 64 stays
// 64. Above that it is the next multiple of 4096 strictly greater than `n`: 8191 gives 8192, but
// 8192 gives 12288.
TEST_F(TStringTest, RoundCapacityStepsByPowersOfTwoThenBy4096) {
    struct Case {
        std::uint32_t n;
        std::uint32_t capacity;
    };
    const Case cases[] = {
        {0, 32},      {1, 32},      {32, 32},     {33, 64},      {64, 64},      {65, 128},
        {2048, 2048}, {2049, 4096}, {4096, 4096}, {4097, 8192},  {8191, 8192},  {8192, 12288},
        {8193, 12288}, {12288, 16384},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Allocator::RoundCapacity(c.n), c.capacity) << "n " << c.n;
}

// The clone's size is the larger of the original's size and 20 plus RoundCapacity(n): 4 gives 20 +
// 32 = 52 and 100 gives 20 + 128 = 148, but beside a 200-byte original 4 gives 200.
TEST_F(TStringTest, CloneDataCopiesIntoABlockNeverSmallerThanTheOriginal) {
    struct Case {
        const char* name;
        std::uint32_t sourceSize;
        std::uint8_t sourceFlags;
        std::uint32_t n;
        const char* trace;
        std::uint8_t cloneFlags;
    };
    const Case cases[] = {
        {"capacity rounded up", 24, 0x01, 4, "allocate 52", 0x01},
        {"room for n", 24, 0x01, 100, "allocate 148", 0x01},
        {"as large as the original", 200, 0x01, 4, "allocate 200", 0x01},
        {"other flag bits carried, shared empty bit cleared", 24, 0x49, 4, "allocate 52", 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A source count of 3 makes sure that the clone's count of 1 was set afresh and not copied
        // along with the header.
        char* source = MakeForeignBlock("abc", c.sourceSize, 3, c.sourceFlags);
        ASSERT_NE(source, nullptr);
        TakeTrace();
        char* clone = Allocator::CloneData(source, c.n);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(TakeTrace(), c.trace);
        Block block(clone);
        EXPECT_STREQ(clone, "abc");
        EXPECT_EQ(block.RefCount(), 1);
        // From 0x49 the clone keeps 0x41. With the 0x08 bit still set it would pass for a shared
        // empty block, and its references would no longer be counted.
        EXPECT_EQ(block.Flags(), c.cloneFlags) << Hex(block.Flags());
        EXPECT_EQ(block.StoredLength(), 4u);
        EXPECT_EQ(block.Guard(), kGuard) << Hex(block.Guard());
        EXPECT_EQ(block.TrailingGuard(), kGuard) << Hex(block.TrailingGuard());
        Block original(source);
        EXPECT_EQ(original.RefCount(), 3) << "the original is not touched";
        EXPECT_EQ(original.Flags(), c.sourceFlags);
        Allocator::ReleaseData(clone);
        // The source still counts 3 references that no string here holds, so it is given back in
        // one step instead of being dropped reference by reference.
        ReleaseForeignBlock(source);
    }
    // Forgets the release of the last source, so that the trace below belongs to the null case
    // alone.
    TakeTrace();
    EXPECT_EQ(Allocator::CloneData(nullptr, 4), nullptr);
    EXPECT_EQ(TakeTrace(), "");
}

// A block that already has room is left alone without an allocator call. Otherwise the new size is
// 20 plus RoundCapacity(n): 3 gives 52, 33 gives 84, and 8192 gives 20 + 12288 = 12308.
TEST_F(TStringTest, GrowInPlaceResizesToOverheadPlusRoundedCapacity) {
    struct Case {
        std::uint32_t n;
        const char* trace; // of the growth, then of the release
    };
    const Case cases[] = {
        {2, "release 22"}, // fits in the 22-byte block
        {3, "resize 52, release 52"},
        {32, "resize 52, release 52"},
        {33, "resize 84, release 84"},
        {41, "resize 84, release 84"},
        {4096, "resize 4116, release 4116"},
        {4097, "resize 8212, release 8212"},
        {8192, "resize 12308, release 12308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n));
        char* data = Allocator::AllocateData(2);
        ASSERT_NE(data, nullptr);
        // AllocateData supplies neither text nor length, so both are set by hand here. The 2
        // counts 'a' and its NUL, and both have to survive the growth.
        std::memcpy(data, "a", 2);
        Util::TStringHeader::Of(data)->storedLength = 2;
        TakeTrace();
        // The growth may move the block. The lines below therefore read it through the value that
        // `data` has after the call.
        ASSERT_TRUE(Allocator::GrowInPlace(data, c.n));
        Block block(data);
        EXPECT_STREQ(data, "a");
        EXPECT_EQ(block.FirstWord(), 0x14010001u) << Hex(block.FirstWord());
        EXPECT_EQ(block.StoredLength(), 2u);
        // For `n` 33 this is 84 - 20 = 64, which holds the 33 asked for; for `n` 2 the untouched
        // block gives 22 - 20 = 2.
        EXPECT_GE(block.AllocSize() - 20, c.n);
        EXPECT_EQ(block.Guard(), kGuard) << Hex(block.Guard());
        EXPECT_EQ(block.TrailingGuard(), kGuard) << Hex(block.TrailingGuard());
        Allocator::ReleaseData(data);
        EXPECT_EQ(TakeTrace(), c.trace);
    }
}

TEST_F(TStringTest, GrowInPlaceThatTheMemoryManagerRefusesKeepsTheBlock) {
    char* data = Allocator::AllocateData(2);
    ASSERT_NE(data, nullptr);
    char* before = data;
    // Armed only after AllocateData, so the failure strikes the resize. 41 rounds to a capacity of
    // 64, which makes the refused request 84 bytes.
    VemoStandIn::FailAllocation(1);
    EXPECT_FALSE(Allocator::GrowInPlace(data, 41));
    // After a refusal the old block still belongs to the caller, with its old address and size,
    // and has to be released as usual: the trace ends with "release 22".
    EXPECT_EQ(data, before);
    EXPECT_EQ(Block(data).AllocSize(), 22u);
    Allocator::ReleaseData(data);
    EXPECT_EQ(TakeTrace(), "allocate 22, resize 84 failed, release 22");
}

// The answer is the count that is left: 3 becomes 2. A shared empty block answers 0 while its own
// count stays 1, and null answers 0 too, so a 0 alone does not say that a counted block has lost
// its last sharer.
TEST_F(TStringTest, DropReferenceCountsDownAndLeavesSharedEmptyBlocksAlone) {
    char* counted = MakeForeignBlock("abc", 24, 3, 0x01);
    char* empty = MakeForeignBlock("", 22, 1, 0x09);
    ASSERT_NE(counted, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Allocator::DropReference(counted), 2);
    EXPECT_EQ(Block(counted).RefCount(), 2);
    EXPECT_EQ(Allocator::DropReference(empty), 0);
    EXPECT_EQ(Block(empty).RefCount(), 1);
    EXPECT_EQ(Allocator::DropReference(nullptr), 0);
    ReleaseForeignBlock(counted);
    ReleaseForeignBlock(empty);
}

// ---- The shared empty string -----------------------------------------------

TEST_F(TStringTest, EmptyStringsShareTheEmptyBlockWithoutCountingIt) {
    {
        // The default, null and "" constructors all settle on the existing empty block without an
        // allocator call. The trace below therefore knows only "abc" and "xyz".
        String byDefault;
        String fromNull(nullptr);
        String fromEmpty("");
        String copy(fromEmpty);
        String assigned("abc");
        assigned = byDefault;
        String emptied("xyz");
        emptied.Empty();
        // Pointers, so that the strings themselves are checked and no further copies are made.
        const String* strings[] = {&byDefault, &fromNull, &fromEmpty, &copy, &assigned, &emptied};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("string " + std::to_string(i));
            ExpectSharedEmpty(*strings[i]);
        }
        // The first pair is "abc", whose 24 bytes go back when `byDefault` is assigned over it.
        // The second is "xyz", given back by Empty.
        EXPECT_EQ(TakeTrace(), "allocate 24, release 24, allocate 24, release 24");
    }
    // Releasing them all did not touch it either.
    ExpectSharedEmpty(String());
    EXPECT_EQ(TakeTrace(), "");
}

// A module that has not made its empty block yet: a string type of its own
// has an empty block of its own.
struct FirstUseAllocator : Allocator {};
using FirstUseString = Util::TString<char, FirstUseAllocator>;

TEST_F(TStringTest, EmptyBlockThatCannotBeMadeLeavesNullStringsUntilItCan) {
    // This has to strike the first use of the type in the process: once its empty block exists, a
    // default string makes no allocation that could fail.
    VemoStandIn::FailAllocation(1);
    FirstUseString failed;
    EXPECT_TRUE(failed.IsNull());
    EXPECT_EQ(failed.GetLength(), 0);
    // Even the empty pattern is not found in a null string, whereas the shared empty string
    // answers 0 for the same search.
    EXPECT_EQ(failed.Find("", 0, Util::CaseSensitive), -1);
    EXPECT_EQ(TakeTrace(), "allocate 22 failed");

    // The next write makes the empty block on its way to a block of its own.
    EXPECT_TRUE(failed.Append("abc"));
    // The type's own empty block outlives the test, so TearDown must expect one more live block
    // than usual.
    ExpectLifetimeBlock();
    // The 22 bytes are the empty block, whose making is tried again first; the 24 are 20 plus
    // "abc" and its NUL.
    EXPECT_EQ(TakeTrace(), "allocate 22, allocate 24");
    EXPECT_STREQ(failed.GetData(), "abc");
    Block empty(FirstUseString::GetEmptyData());
    EXPECT_NE(FirstUseString::GetEmptyData(), String::GetEmptyData());
    EXPECT_EQ(empty.FirstWord(), 0x14090001u) << Hex(empty.FirstWord());
    EXPECT_EQ(empty.StoredLength(), 1u);
    EXPECT_EQ(empty.AllocSize(), 22u);
    EXPECT_EQ(empty.Guard(), kGuard) << Hex(empty.Guard());
    EXPECT_EQ(empty.TrailingGuard(), kGuard) << Hex(empty.TrailingGuard());
}

// ---- Copy on write ---------------------------------------------------------

struct WriteCase {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, which lets the cases stand
    // in a constant table. The answer is that of the write.
    bool (*write)(String&);
    const char* expected;
};

// The two ways to empty a string end differently. AssignCount of nothing leaves "" in a private
// block, while Empty goes to the shared empty block. Empty has no answer of its own, so its entry
// supplies true.
const WriteCase kWrites[] = {
    {"Append", [](String& s) { return s.Append("+"); }, "abc+"},
    {"Assign", [](String& s) { return s.Assign("xyz"); }, "xyz"},
    {"AssignCount", [](String& s) { return s.AssignCount("wxyz", 2); }, "wx"},
    {"AssignCount of nothing", [](String& s) { return s.AssignCount(nullptr, 0); }, ""},
    {"Format", [](String& s) { return s.Format("<%s>", "q"); }, "<q>"},
    {"Empty", [](String& s) { s.Empty(); return true; }, ""},
};

TEST_F(TStringTest, WritingThroughOneSharerLeavesTheOtherAsItWas) {
    for (const WriteCase& c : kWrites) {
        // Both directions are tried, since the string that first made the block has no more right
        // to write to it than a later sharer.
        for (bool writeCopy : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (writeCopy ? " on the copy" : " on the original"));
            String original("abc");
            String copy(original);
            ASSERT_EQ(copy.GetData(), original.GetData());
            ASSERT_EQ(Block(original).RefCount(), 2);

            String& written = writeCopy ? copy : original;
            const String& other = writeCopy ? original : copy;
            EXPECT_TRUE(c.write(written));
            // A count of 1 shows that the writer gave up its reference, and the text shows that it
            // did so without writing to the common block.
            ExpectPrivateBlock(other, "abc", 1);
            EXPECT_NE(written.GetData(), other.GetData());
            EXPECT_STREQ(written.GetData(), c.expected);
            // Empty is the one write in the table that ends on the shared empty block, whose flag
            // ExpectPrivateBlock would refuse.
            if (written.GetData() != String::GetEmptyData())
                ExpectPrivateBlock(written, c.expected, 1);
        }
    }
}

TEST_F(TStringTest, CopyAssignmentSharesAndReleasesTheOldBlock) {
    String source("xyz");
    String target("abc");
    TakeTrace();
    // Sharing needs no allocation. The only call is the release of the 24 bytes of "abc", and the
    // block of "xyz" now counts 2.
    target = source;
    EXPECT_EQ(TakeTrace(), "release 24");
    EXPECT_EQ(target.GetData(), source.GetData());
    ExpectPrivateBlock(source, "xyz", 2);

    // Strings that already share change nothing, nor does assigning to oneself.
    target = source;
    const String& self = target;
    target = self;
    ExpectPrivateBlock(source, "xyz", 2);
    EXPECT_EQ(TakeTrace(), "");
}

// The count has 16 bits, so 65535 is its highest value and one more would wrap it to 0 while
// strings still point at the block. The next sharer therefore gets a clone.
TEST_F(TStringTest, CopyOfABlockThatIsFullySharedTakesAClone) {
    String original("abc");
    std::vector<String> sharers;
    // Room for all of them up front keeps the vector from reallocating, which could copy strings
    // and so add references of its own to the count.
    sharers.reserve(65534);
    for (int i = 0; i < 65534; ++i)
        sharers.push_back(original);
    // One reference is the original's and 65534 are the vector's.
    ASSERT_EQ(Block(original).RefCount(), 65535);
    TakeTrace();

    String copy(original);
    // A clone is sized by rounded capacity: "abc" needs 4, which becomes 32, so 52 bytes are asked
    // for and not the 24 of a string made from the text.
    EXPECT_EQ(TakeTrace(), "allocate 52");
    EXPECT_NE(copy.GetData(), original.GetData());
    ExpectPrivateBlock(copy, "abc", 1);

    String assigned("xyz");
    TakeTrace();
    assigned = original;
    // The old block goes before the clone is made. If the clone then fails there is no old text to
    // return to, which is why the sweep below expects a null string.
    EXPECT_EQ(TakeTrace(), "release 24, allocate 52");
    ExpectPrivateBlock(assigned, "abc", 1);

    // A clone that cannot be made leaves the new sharer null.
    VemoTest::AllocationFailureSweep copySweep;
    while (copySweep.Next()) {
        SCOPED_TRACE("copy, " + copySweep.Describe());
        // The failure strikes only inside the call given to Run. The rounds go on until one passes
        // without a failure, and that round checks the ordinary result.
        String failed = copySweep.Run([&] { return String(original); });
        if (copySweep.Failed())
            ExpectNull(failed);
        else
            ExpectPrivateBlock(failed, "abc", 1);
        EXPECT_EQ(Block(original).RefCount(), 65535) << "the count never wraps";
    }
    // A single failed round means that the copy makes exactly one allocation.
    EXPECT_EQ(copySweep.FailedRounds(), 1);
    VemoTest::AllocationFailureSweep assignmentSweep;
    while (assignmentSweep.Next()) {
        SCOPED_TRACE("assignment, " + assignmentSweep.Describe());
        // Built before Run, so that its own block is not among the allocations made to fail; the
        // single failed round expected below depends on this.
        String failed("xyz");
        assignmentSweep.Run([&] { failed = original; });
        if (assignmentSweep.Failed())
            ExpectNull(failed);
        else
            ExpectPrivateBlock(failed, "abc", 1);
        EXPECT_EQ(Block(original).RefCount(), 65535) << "the count never wraps";
    }
    EXPECT_EQ(assignmentSweep.FailedRounds(), 1);
}

// ---- Writes ----------------------------------------------------------------

// How a string stands before a write.
enum class Start {
    // "abc" stands in 24 bytes, a capacity of 4, so one more character already forces a resize.
    SoleOwner,      // a block of its own, just large enough
    Roomy,          // a block of its own with room to spare (capacity 20)
    Shared,         // a block shared with one other string
    SharedEmpty,    // this module's shared empty block
    // The capacity is 4, left over from "abc": a text of up to three characters goes in without an
    // allocator call.
    SoleOwnerEmpty, // "" in a 24-byte block of its own
    SharedPrivateEmpty, // "" in a block of its own, shared with one other string
    Null,           // a string whose block could not be made
};

// Used for the failure messages alone. A new start state needs a case here and in Prepare, which
// otherwise leaves the string as it came.
const char* StartName(Start start) {
    switch (start) {
    case Start::SoleOwner: return "sole owner";
    case Start::Roomy: return "sole owner with room";
    case Start::Shared: return "shared";
    case Start::SharedEmpty: return "shared empty";
    case Start::SoleOwnerEmpty: return "sole owner of \"\"";
    case Start::SharedPrivateEmpty: return "shared \"\"";
    case Start::Null: return "null";
    }
    // Reached only by a value that is none of the enumerators; without it such a call would run
    // off the end of the function.
    return "?";
}

// Puts `string` in the start state with `text`; `other` is the second sharer
// where there is one. The trace is taken.
void Prepare(Start start, const char* text, String& string, String& other) {
    switch (start) {
    case Start::SoleOwner:
        string = String(text);
        break;
    case Start::Roomy:
        // These 19 characters and the NUL fill a capacity of 20, and Assign then writes the
        // shorter text into the same block. `text` must not be empty here, since Assign of ""
        // would move the string to the shared empty block.
        string = String("0123456789abcdefghi");
        string.Assign(text);
        break;
    case Start::Shared:
        string = String(text);
        other = string;
        break;
    case Start::SharedEmpty:
        // `text` is not used for this state or for the ones below, so callers pass "" to match
        // what the string will read as.
        string.Empty();
        break;
    case Start::SoleOwnerEmpty:
        string = String("abc");
        // With nothing to copy, AssignCount writes "" into the 24-byte block and keeps it. Empty
        // or Assign of "" would release the block instead.
        string.AssignCount(nullptr, 0);
        break;
    case Start::SharedPrivateEmpty:
        string = String("abc");
        string.AssignCount(nullptr, 0);
        // The block reads "" but lacks the shared empty bit, so this copy is counted like any
        // other and the count becomes 2.
        other = string;
        break;
    case Start::Null:
        // The temporary's one allocation fails, and assigning the null temporary makes `string`
        // null as well. The second FailAllocation call is there so that no failure is left waiting
        // for the write under test.
        VemoStandIn::FailAllocation(1);
        string = String("abc");
        VemoStandIn::FailAllocation(0);
        break;
    }
    // The answer is dropped on purpose: the next trace then starts with the write under test.
    TakeTrace();
}

struct Outcome {
    // Not looked at when `sharedEmpty` is set, as that outcome can only be "".
    const char* text;
    bool sharedEmpty; // the result is this module's shared empty block
    // An empty trace means that the write made do with the block it had, or merely dropped a
    // reference.
    const char* trace;
};

// The written string holds the outcome; a second sharer still holds what it had.
void ExpectOutcome(const String& string, const String& other, Start start, const char* startText,
                   const Outcome& outcome) {
    EXPECT_EQ(TakeTrace(), outcome.trace);
    if (outcome.sharedEmpty)
        ExpectSharedEmpty(string);
    else
        ExpectPrivateBlock(string, outcome.text, 1);
    // In the other states `other` never shared the block. Where it did, its count is back to 1
    // because the written string moved away.
    if (start == Start::Shared || start == Start::SharedPrivateEmpty)
        ExpectPrivateBlock(other, startText, 1);
}

// Growth and cloning use the rounded capacity, a fresh block just what is needed. "C:\data\file"
// with ".TLG" needs 17 bytes, so 32 and "resize 52"; "abc" onto an empty string needs 4, so
// "allocate 24". A shared "" has nothing worth cloning and takes the fresh block too.
TEST_F(TStringTest, AppendGrowsCopiesOrTakesAFreshBlock) {
    struct Case {
        Start start;
        const char* text;
        const char* appended;
        Outcome outcome;
    };
    const Case cases[] = {
        {Start::SoleOwner, "C:\\data\\file", ".TLG", {"C:\\data\\file.TLG", false, "resize 52"}},
        {Start::Roomy, "abc", "defg", {"abcdefg", false, ""}},
        {Start::Shared, "abc", "de", {"abcde", false, "allocate 52"}},
        {Start::SharedEmpty, "", "abc", {"abc", false, "allocate 24"}},
        {Start::SoleOwnerEmpty, "", "xyz", {"xyz", false, ""}},
        {Start::SoleOwnerEmpty, "", "0123456789", {"0123456789", false, "resize 52"}},
        {Start::SharedPrivateEmpty, "", "abc", {"abc", false, "allocate 24"}},
        {Start::SoleOwner, "abc", "", {"abc", false, ""}},
        {Start::SoleOwner, "abc", nullptr, {"abc", false, ""}},
        {Start::SharedEmpty, "", nullptr, {"", true, ""}},
    };
    for (const Case& c : cases) {
        // A null pointer cannot be added to a std::string, so the message names it instead.
        SCOPED_TRACE(std::string(StartName(c.start)) + " \"" + c.text + "\" + " + (c.appended ? c.appended : "null"));
        String string;
        String other;
        Prepare(c.start, c.text, string, other);
        EXPECT_TRUE(string.Append(c.appended));
        ExpectOutcome(string, other, c.start, c.text, c.outcome);
    }
}

// "defgh" needs 6 bytes. The sole owner has 4 and resizes to 52, whereas a sharer takes a fresh
// block of just 26. Assigning "" or null moves to the shared empty block: a sole owner releases
// its 24 bytes, a sharer only drops a reference and leaves no trace.
TEST_F(TStringTest, AssignWritesInPlaceOrTakesABlockOfItsOwn) {
    struct Case {
        Start start;
        const char* text;
        const char* assigned;
        Outcome outcome;
    };
    const Case cases[] = {
        {Start::SoleOwner, "abc", "x", {"x", false, ""}},
        {Start::SoleOwner, "abc", "defgh", {"defgh", false, "resize 52"}},
        {Start::Shared, "abc", "x", {"x", false, "allocate 22"}},
        {Start::Shared, "abc", "defgh", {"defgh", false, "allocate 26"}},
        {Start::SharedEmpty, "", "abc", {"abc", false, "allocate 24"}},
        {Start::SoleOwner, "abc", "", {"", true, "release 24"}},
        {Start::SoleOwner, "abc", nullptr, {"", true, "release 24"}},
        {Start::Shared, "abc", "", {"", true, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(StartName(c.start)) + " \"" + c.text + "\" = " + (c.assigned ? c.assigned : "null"));
        String string;
        String other;
        Prepare(c.start, c.text, string, other);
        EXPECT_TRUE(string.Assign(c.assigned));
        ExpectOutcome(string, other, c.start, c.text, c.outcome);
    }
}

TEST_F(TStringTest, AssignCountSizesForTheCountAndCopiesNoFurtherThanTheSource) {
    struct Case {
        Start start;
        const char* text;
        const char* source;
        // Characters without the NUL. Zero and below mean that there is nothing to copy.
        int count;
        Outcome outcome;
    };
    // The block is sized for the count, not for the text: a count of 40 needs 41, rounded to 42,
    // and asks for 62 bytes although only six characters are copied. With nothing to copy a sole
    // owner keeps its block, unlike after Assign of "", and a sharer takes a 22-byte one.
    const Case cases[] = {
        {Start::SharedEmpty, "", "ab", 3, {"ab", false, "allocate 24"}},
        {Start::SharedEmpty, "", "abcdef", 3, {"abc", false, "allocate 24"}},
        {Start::SharedEmpty, "", "abcdef", 40, {"abcdef", false, "allocate 62"}},
        {Start::SoleOwner, "abc", "wxyz", 2, {"wx", false, ""}},
        {Start::SoleOwner, "abc", "wxyz", 4, {"wxyz", false, "resize 52"}},
        {Start::Shared, "abc", "wxyz", 2, {"wx", false, "allocate 24"}},
        // Nothing to copy: "" in place.
        {Start::SoleOwner, "abc", "xy", 0, {"", false, ""}},
        {Start::SoleOwner, "abc", "xy", -1, {"", false, ""}},
        {Start::SoleOwner, "abc", nullptr, 5, {"", false, ""}},
        {Start::SoleOwner, "abc", "", 5, {"", false, ""}},
        {Start::Shared, "abc", nullptr, 0, {"", false, "allocate 22"}},
        {Start::SharedEmpty, "", nullptr, 0, {"", true, ""}},
        {Start::SharedPrivateEmpty, "", nullptr, 0, {"", false, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(StartName(c.start)) + " \"" + c.text + "\" from " + (c.source ? c.source : "null") +
                     " count " + std::to_string(c.count));
        String string;
        String other;
        Prepare(c.start, c.text, string, other);
        EXPECT_TRUE(string.AssignCount(c.source, c.count));
        // This case leaves before ExpectOutcome, which would demand separate blocks with a count
        // of 1 each. Nothing is written here, so both strings must still share one block.
        if (c.start == Start::SharedPrivateEmpty) {
            // Already "": left alone, still shared.
            EXPECT_EQ(TakeTrace(), "");
            EXPECT_EQ(string.GetData(), other.GetData());
            ExpectPrivateBlock(string, "", 2);
            continue;
        }
        ExpectOutcome(string, other, c.start, c.text, c.outcome);
    }
}

TEST_F(TStringTest, AssignCountReadsNoFurtherThanTheCount) {
    // No NUL follows the 'z', so reading a fourth character would run past the array. The count
    // has to end the search for the source's end.
    const char unterminated[3] = {'x', 'y', 'z'};
    String string;
    EXPECT_TRUE(string.AssignCount(unterminated, 3));
    ExpectPrivateBlock(string, "xyz", 1);
}

TEST_F(TStringTest, MidTakesWhatLiesInsideTheText) {
    constexpr int kToEnd = -1;
    // Lies outside the counts under test and makes the loop below call the overload without a
    // count.
    constexpr int kNoCount = -1000; // Mid(pos) alone
    struct Case {
        int pos;
        int count;
        const char* expected;
        const char* trace;
    };
    // A count that runs too far is cut at the end: from 2 with 100 there are four characters, so 5
    // bytes, rounded to 6, and "allocate 26". A position outside the text, a count of 0 and a
    // negative count other than -1 give the shared empty block without an allocation.
    const Case cases[] = {
        {3, kToEnd, "def", "allocate 24"},
        {2, 100, "cdef", "allocate 26"},
        {0, 6, "abcdef", "allocate 28"},
        {5, 1, "f", "allocate 22"},
        {1, 2, "bc", "allocate 24"},
        {0, kNoCount, "abcdef", "allocate 28"},
        {4, kNoCount, "ef", "allocate 24"},
        {6, kNoCount, "", ""},
        {6, kToEnd, "", ""},
        {-1, 2, "", ""},
        {2, -2, "", ""},
        {2, 0, "", ""},
        {-3, kNoCount, "", ""},
        {7, 1, "", ""},
    };
    const String source("abcdef");
    TakeTrace();
    for (const Case& c : cases) {
        SCOPED_TRACE("pos " + std::to_string(c.pos) + " count " + std::to_string(c.count));
        {
            String part = c.count == kNoCount ? source.Mid(c.pos) : source.Mid(c.pos, c.count);
            // Taking the whole text is a copy as well: Mid(0, 6) asks for 28 bytes and does not
            // share the source's block.
            EXPECT_EQ(TakeTrace(), c.trace);
            if (c.expected[0] == 0)
                ExpectSharedEmpty(part);
            else
                ExpectPrivateBlock(part, c.expected, 1);
        }
        // Drops the release of `part`, so that the next round's trace starts clean.
        TakeTrace();
        ExpectPrivateBlock(source, "abcdef", 1);
    }
    ExpectSharedEmpty(String().Mid(0, kToEnd));
}

TEST_F(TStringTest, FindAndReverseFindAnswerOffsets) {
    const String path("C:\\data\\Books.db");
    struct FindCase {
        const char* pattern;
        int start;
        Util::CaseSensitivity caseSensitivity;
        int expected;
    };
    // The backslashes stand at 2 and 7, the 'B' at 8, "db" at 14, and the length is 16. A search
    // from 3 passes the first backslash and answers 7, counted from the start of the text and not
    // from the place where the search began.
    const FindCase finds[] = {
        {"data", 0, Util::CaseSensitive, 3},   {"\\", 3, Util::CaseSensitive, 7},
        {"\\", 8, Util::CaseSensitive, -1},    {"books", 0, Util::CaseSensitive, -1},
        {"books", 0, Util::CaseInsensitive, 8}, {"C", 0, Util::CaseSensitive, 0},
        {"db", 16, Util::CaseSensitive, -1},
    };
    for (const FindCase& c : finds)
        EXPECT_EQ(path.Find(c.pattern, c.start, c.caseSensitivity), c.expected)
            << c.pattern << " from " << c.start;

    EXPECT_EQ(path.ReverseFind('\\', Util::CaseSensitive), 7);
    EXPECT_EQ(path.ReverseFind('/', Util::CaseSensitive), -1);
    // The search meets the last 'b' at 15 before it could reach the 'B' at 8.
    EXPECT_EQ(path.ReverseFind('b', Util::CaseInsensitive), 15);
    EXPECT_EQ(String().Find("a", 0, Util::CaseSensitive), -1);
    EXPECT_EQ(String().ReverseFind('a', Util::CaseSensitive), -1);
}

// FindString reads from where it is told to, so the string must keep the
// start within its text. A block that held a longer text still holds its
// rest behind the NUL, where a search from past the NUL would find it.
TEST_F(TStringTest, FindFindsNothingFromAStartOutsideTheText) {
    String string("abcdef");
    const char* block = string.GetData();
    // Written in place, this leaves a, b, NUL, d, e, f, NUL in the block. The old rest therefore
    // begins at offset 3, one past the new NUL.
    ASSERT_TRUE(string.Assign("ab"));
    ASSERT_EQ(string.GetData(), block) << "the test needs the block that held the longer text";
    ASSERT_EQ(std::memcmp(block + 3, "def", 4), 0) << "the old text's rest is gone from behind the NUL";

    struct Case {
        const char* pattern;
        int start;
        int expected;
    };
    // The length, 2, is the last start allowed: the empty pattern is found there and no longer at
    // 3. 0x7FFFFFFF is the largest int, so a bounds check that added to the start before comparing
    // would overflow.
    const Case cases[] = {
        {"b", 0, 1},    {"b", 2, -1},   {"", 2, 2},  {"", 3, -1},        {"def", 3, -1},
        {"ef", 4, -1},  {"f", 5, -1},   {"", -1, -1}, {"ab", -1, -1}, {"", 0x7FFFFFFF, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string.Find(c.pattern, c.start, Util::CaseInsensitive), c.expected)
            << '"' << c.pattern << "\" from " << c.start;

    // A default string is empty but not null, so 0 is a valid start for it, and the only one.
    EXPECT_EQ(String().Find("", 0, Util::CaseSensitive), 0);
    EXPECT_EQ(String().Find("", 1, Util::CaseSensitive), -1);
}

TEST_F(TStringTest, FormatPutsTheTextInAndGivesTheUtilityLibrarysBlockBack) {
    String string;
    // The format needs 6 bytes with its NUL and so takes 26; the formatted "ab-7" takes 5 from the
    // memory manager; the string rounds those 5 up to 6 and takes 26 as well.
    EXPECT_TRUE(string.Format("%s-%d", "ab", 7));
    // The format's own copy, the formatted text, the string's block, the
    // formatted text freed, the format's copy released.
    EXPECT_EQ(TakeTrace(), "allocate 26, mm-allocate 5, allocate 26, mm-free, release 26");
    ExpectPrivateBlock(string, "ab-7", 1);

    // A format that is a string already is shared, not copied.
    const String format("n=%d");
    TakeTrace();
    // "n=5" needs 4 bytes and the block from the first call holds 6, so it is written in place and
    // only the formatted text passes through the allocator.
    EXPECT_TRUE(string.Format(format, 5));
    EXPECT_EQ(TakeTrace(), "mm-allocate 4, mm-free");
    ExpectPrivateBlock(string, "n=5", 1);
    ExpectPrivateBlock(format, "n=%d", 1);

    // Its own text as the format: the format's copy keeps the old block
    // until the formatting is done.
    String self("<%s>");
    TakeTrace();
    // The format's copy makes the block count 2, so the write sees a shared string and takes a
    // fresh 24-byte block. The old 26 bytes go last, when that copy ends.
    EXPECT_TRUE(self.Format(self, "x"));
    EXPECT_EQ(TakeTrace(), "mm-allocate 4, allocate 24, mm-free, release 26");
    ExpectPrivateBlock(self, "<x>", 1);
}

// ---- Blocks that other modules made ----------------------------------------

TEST_F(TStringTest, ForeignBlockOfOddSizeGrowsAndGoesBackWithItsNewSize) {
    // 27 bytes: the trailing guard stands at 23, off any word boundary; bit
    // 0x40 is the maker's own and is carried along.
    ForeignString foreign{MakeForeignBlock("abcdef", 27, 1, 0x41)};
    ASSERT_NE(foreign.data, nullptr);
    String& string = foreign.AsString();
    TakeTrace();
    // 27 - 20 = 7 bytes are just filled by "abcdef" and its NUL. Two more characters need 9, which
    // rounds to 32 and gives 52.
    EXPECT_TRUE(string.Append("gh"));
    EXPECT_EQ(TakeTrace(), "resize 52");
    ExpectPrivateBlock(string, "abcdefgh", 1);
    EXPECT_EQ(Block(string).Flags(), 0x41) << Hex(Block(string).Flags());
    EXPECT_EQ(Block(string).AllocSize(), 52u);
    // A ForeignString releases nothing by itself, so the block has to be given up here. It goes
    // back with 52, the size after the growth, and not with the maker's 27.
    string.Empty();
    EXPECT_EQ(TakeTrace(), "release 52");
}

TEST_F(TStringTest, ForeignBlockSharedByTheHostIsCopiedBeforeAnyWrite) {
    // The host holds this block twice; we add and drop references only.
    ForeignString foreign{MakeForeignBlock("host", 200, 2, 0x41)};
    ASSERT_NE(foreign.data, nullptr);
    TakeTrace();
    {
        String copy(foreign.AsString());
        // The host's two references and the copy's own: a foreign block is shared like one of this
        // module's.
        EXPECT_EQ(Block(foreign.data).RefCount(), 3);
        EXPECT_TRUE(copy.Append("!"));
        // "host!" needs 6 bytes, for which 52 would do, but a clone is never smaller than its
        // original.
        EXPECT_EQ(TakeTrace(), "allocate 200");
        ExpectPrivateBlock(copy, "host!", 1);
        EXPECT_EQ(Block(copy).Flags(), 0x41) << Hex(Block(copy).Flags());
        EXPECT_EQ(Block(foreign.data).RefCount(), 2);
        EXPECT_STREQ(foreign.data, "host");
    }
    {
        // Writing through the host's own object: the host's other string keeps the text.
        char* hostBlock = foreign.data;
        EXPECT_TRUE(foreign.AsString().Assign("mine"));
        // The release is the end of `copy` in the scope above. Assign itself only drops a
        // reference to the host's block and takes 26 bytes for "mine".
        EXPECT_EQ(TakeTrace(), "release 200, allocate 26");
        EXPECT_EQ(Block(hostBlock).RefCount(), 1);
        EXPECT_STREQ(hostBlock, "host");
        ExpectPrivateBlock(foreign.AsString(), "mine", 1);
        foreign.AsString().Empty();
        // The reference that is left stands for the host's other string, which has no object here,
        // so the block is handed back directly.
        ReleaseForeignBlock(hostBlock);
    }
    EXPECT_EQ(TakeTrace(), "release 26, release 200");
}

TEST_F(TStringTest, ForeignSharedEmptyBlockIsToldByItsFlagAlone) {
    // Another module's empty block, at another address, with a count that
    // must never change.
    char* emptyBlock = MakeForeignBlock("", 22, 7, 0x09);
    ASSERT_NE(emptyBlock, nullptr);
    // With a different address, comparing pointers with this module's empty block cannot recognise
    // it; the flag has to.
    ASSERT_NE(emptyBlock, String::GetEmptyData());
    TakeTrace();

    struct Case {
        const char* name;
        // Answers whether the use went as expected: the writes pass on their own answer, the
        // others compare data pointers.
        bool (*use)(String& foreign);
        const char* text;
    };
    const Case cases[] = {
        {"copied and released", [](String& s) { String copy(s); return copy.GetData() == s.GetData(); }, ""},
        {"assigned", [](String& s) { String other("x"); other = s; return other.GetData() == s.GetData(); }, ""},
        {"appended to", [](String& s) { return s.Append("abc"); }, "abc"},
        {"assigned to", [](String& s) { return s.Assign("abc"); }, "abc"},
        {"emptied by count", [](String& s) { return s.AssignCount(nullptr, 0); }, ""},
        {"assigned by count", [](String& s) { return s.AssignCount("abc", 2); }, "ab"},
        {"emptied", [](String& s) { s.Empty(); return s.GetData() == String::GetEmptyData(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round borrows the same foreign block again, which works because no use may count
        // it, write to it or release it.
        ForeignString foreign{emptyBlock};
        EXPECT_TRUE(c.use(foreign.AsString()));
        EXPECT_STREQ(foreign.AsString().GetData(), c.text);
        EXPECT_EQ(foreign.AsString().GetLength(), static_cast<int>(std::strlen(c.text)));
        // A string that is still on the foreign empty block, or has moved to this module's, has no
        // private block to check.
        if (foreign.data != emptyBlock && foreign.data != String::GetEmptyData())
            ExpectPrivateBlock(foreign.AsString(), c.text, 1);
        // Gives back the private block that a write may have made, as the ForeignString would not.
        foreign.AsString().Empty();
        Block block(emptyBlock);
        // Count 7, flags 0x09 and overhead 20, just as the block was made. One counted or dropped
        // reference would show in the low digits.
        EXPECT_EQ(block.FirstWord(), 0x14090007u) << "never counted nor written: " << Hex(block.FirstWord());
        EXPECT_STREQ(emptyBlock, "");
    }
    // Fresh blocks for the three writes, each released; the foreign block never.
    EXPECT_EQ(TakeTrace(), "allocate 22, release 22, allocate 24, release 24, allocate 24, release 24, allocate 24, "
                           "release 24");
    ReleaseForeignBlock(emptyBlock);
}

// ---- Failed allocations ----------------------------------------------------

// Every write from every way a string can stand, with each of its
// allocations failing in turn. A failed write answers false and leaves the
// string null; a second sharer keeps its text; no block is left alive; and
// the next write starts again from the shared empty block.
TEST_F(TStringTest, EveryWriteFailingAtEachOfItsAllocations) {
    struct Write {
        const char* name;
        bool (*write)(String&);
        const char* onText;  // what the string holds after the write on "abc"
        const char* onEmpty; // after the write on "" or on a null string
        bool mayKeep;        // a failure before the write may leave the string as it was
    };
    // The table holds short and long texts so that both the in-place and the growing paths are
    // met. "Append growing past 32" on "abc" needs 3 + 34 + 1 = 38 bytes, which takes the next
    // capacity, 64.
    const Write writes[] = {
        {"Assign", [](String& s) { return s.Assign("xyz"); }, "xyz", "xyz", false},
        {"Assign growing", [](String& s) { return s.Assign("a longer text"); }, "a longer text", "a longer text",
         false},
        {"Assign of nothing", [](String& s) { return s.Assign(""); }, "", "", false},
        // A text becomes a string first, then is assigned; only a null answer tells.
        {"assignment of a text", [](String& s) { s = "xyz"; return !s.IsNull(); }, "xyz", "xyz", false},
        {"AssignCount", [](String& s) { return s.AssignCount("wxyz", 2); }, "wx", "wx", false},
        {"AssignCount growing", [](String& s) { return s.AssignCount("abcdefgh", 8); }, "abcdefgh", "abcdefgh",
         false},
        {"AssignCount of nothing", [](String& s) { return s.AssignCount(nullptr, 0); }, "", "", false},
        {"Append", [](String& s) { return s.Append("defg"); }, "abcdefg", "defg", false},
        {"Append growing past 32", [](String& s) { return s.Append("0123456789012345678901234567890123"); },
         "abc0123456789012345678901234567890123", "0123456789012345678901234567890123", false},
        {"Append of nothing", [](String& s) { return s.Append(""); }, "abc", "", false},
        // The format's copy and the formatted text come before the write.
        {"Format", [](String& s) { return s.Format("<%s>", "q"); }, "<q>", "<q>", true},
        {"Empty", [](String& s) { s.Empty(); return true; }, "", "", false},
    };
    const Start starts[] = {Start::SoleOwner,      Start::Roomy,          Start::Shared, Start::SharedEmpty,
                            Start::SoleOwnerEmpty, Start::SharedPrivateEmpty, Start::Null};
    // Seven starts and twelve writes make 84 pairs, and each pair gets a sweep of its own, since
    // the number of allocations differs from pair to pair.
    for (Start start : starts) {
        for (const Write& w : writes) {
            SCOPED_TRACE(std::string(w.name) + " on " + StartName(start));
            // A null string counts as empty here because Text reads it as "".
            const bool startsEmpty = start == Start::SharedEmpty || start == Start::SoleOwnerEmpty ||
                                     start == Start::SharedPrivateEmpty || start == Start::Null;
            const char* text = startsEmpty ? "" : "abc";
            const bool shared = start == Start::Shared || start == Start::SharedPrivateEmpty;
            VemoTest::AllocationFailureSweep sweep;
            while (sweep.Next()) {
                SCOPED_TRACE(sweep.Describe());
                String string;
                String other;
                // New strings are prepared in every round and outside Run, so that the failure
                // falls on the write's allocations and not on those of the preparation.
                Prepare(start, text, string, other);
                const bool written = sweep.Run([&] { return w.write(string); });
                // No allocation was refused in this round, so the write has to give its ordinary
                // result. A write that needs no allocation comes here at once.
                if (!sweep.Failed()) {
                    EXPECT_TRUE(written);
                    EXPECT_EQ(Text(string), startsEmpty ? w.onEmpty : w.onText);
                    EXPECT_EQ(Text(other), shared ? text : "");
                    continue;
                }
                EXPECT_FALSE(written);
                // Format may fail while it copies the format or makes the text, before it touches
                // the string, and the old text must then still be there. A string that was null
                // from the start takes the other branch.
                if (w.mayKeep && !string.IsNull()) {
                    EXPECT_EQ(Text(string), text);
                } else {
                    ExpectNull(string);
                }
                // A string gone null has dropped its reference, which leaves `other` with 1. One
                // that a failed Format left alone still shares, so the count is 2.
                if (shared)
                    ExpectPrivateBlock(other, text, string.IsNull() ? 1 : 2);

                // The failure must leave nothing behind that hinders a later write, whether the
                // string is now null or still holds its text.
                EXPECT_TRUE(string.Assign("ok"));
                ExpectPrivateBlock(string, "ok", 1);
            }
        }
    }
}

TEST_F(TStringTest, FormatFailingAtEachOfItsAllocations) {
    // The format's copy, the formatted text, then the string's own block.
    const struct {
        // The rows follow the order of the allocations, so the first failed round belongs to the
        // first row.
        const char* trace;
        bool null; // else the string is left as it was
    } failures[] = {
        {"allocate 24 failed", false},
        {"allocate 24, mm-allocate 6 failed, release 24", false},
        {"allocate 24, mm-allocate 6, resize 52 failed, release 24, mm-free, release 24", true},
    };
    VemoTest::AllocationFailureSweep sweep;
    while (sweep.Next()) {
        SCOPED_TRACE(sweep.Describe());
        String string("abc");
        TakeTrace();
        // "12345" needs 6 bytes and the block of "abc" holds 4. The write therefore has to grow,
        // which gives the sweep its third allocation to fail.
        const bool formatted = sweep.Run([&] { return string.Format("%d", 12345); });
        const std::string trace = TakeTrace();
        if (!sweep.Failed()) {
            EXPECT_TRUE(formatted);
            EXPECT_EQ(trace, "allocate 24, mm-allocate 6, resize 52, mm-free, release 24");
            ExpectPrivateBlock(string, "12345", 1);
            continue;
        }
        // Ends the test before a fourth failed round could index past the three rows.
        ASSERT_LE(sweep.FailedRounds(), 3);
        const auto& expected = failures[sweep.FailedRounds() - 1];
        EXPECT_FALSE(formatted);
        EXPECT_EQ(trace, expected.trace);
        // Only the refused resize loses the text: the string gives its 24 bytes back and goes
        // null, then the formatted text and the format's copy are freed. The two earlier failures
        // come before the string is written.
        if (expected.null)
            ExpectNull(string);
        else
            ExpectPrivateBlock(string, "abc", 1);
    }
    EXPECT_EQ(sweep.FailedRounds(), 3);
}

TEST_F(TStringTest, NullStringsCopyAsNullAndRecoverWithTheNextWrite) {
    VemoStandIn::FailAllocation(1);
    String null("abc");
    ExpectNull(null);
    EXPECT_EQ(TakeTrace(), "allocate 24 failed");

    String copy(null);
    ExpectNull(copy);
    String assigned("xyz");
    TakeTrace();
    // The target gives up its own block and becomes null too; the null is not turned into an empty
    // string.
    assigned = null;
    EXPECT_EQ(TakeTrace(), "release 24");
    ExpectNull(assigned);
    String unchanged("xyz");
    // A null format is refused before the target is touched, so "xyz" stays.
    EXPECT_FALSE(unchanged.Format(null, 1));
    ExpectPrivateBlock(unchanged, "xyz", 1);
    // With nothing to append the call succeeds and does not try to leave the null state. Assign of
    // "" in the table below does leave it, for the shared empty block.
    EXPECT_TRUE(copy.Append(""));
    ExpectNull(copy);

    struct Case {
        const char* name;
        bool (*write)(String&);
        const char* text;
        bool sharedEmpty;
    };
    // The three writes that yield "" must end on the shared empty block, AssignCount of nothing
    // among them: a null string has no block of its own to keep.
    const Case cases[] = {
        {"Assign", [](String& s) { return s.Assign("abc"); }, "abc", false},
        {"Assign of nothing", [](String& s) { return s.Assign(""); }, "", true},
        {"AssignCount", [](String& s) { return s.AssignCount("abcdef", 2); }, "ab", false},
        {"AssignCount of nothing", [](String& s) { return s.AssignCount(nullptr, 0); }, "", true},
        {"Append", [](String& s) { return s.Append("abc"); }, "abc", false},
        {"Format", [](String& s) { return s.Format("%d", 42); }, "42", false},
        {"Empty", [](String& s) { s.Empty(); return true; }, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copying the null string gives a null start for every case without arming another
        // failure.
        String string(null);
        ASSERT_TRUE(string.IsNull());
        EXPECT_TRUE(c.write(string));
        if (c.sharedEmpty)
            ExpectSharedEmpty(string);
        else
            ExpectPrivateBlock(string, c.text, 1);
    }
}

// Strings that come into being with a block of their own: with that one
// allocation failing the new string is null, and its source stays as it was.
TEST_F(TStringTest, NewStringsFailingAtEachOfTheirAllocations) {
    const String source("abcdef");
    struct Case {
        const char* name;
        // The source is handed to every maker so that all fit one type; the one that starts from a
        // literal ignores it.
        String (*make)(const String& source);
        const char* text;
    };
    const Case cases[] = {
        {"from a text", [](const String&) { return String("abc"); }, "abc"},
        {"Mid", [](const String& s) { return s.Mid(1, 2); }, "bc"},
        {"Mid to the end", [](const String& s) { return s.Mid(2, -1); }, "cdef"},
        {"Mid(pos)", [](const String& s) { return s.Mid(4); }, "ef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoTest::AllocationFailureSweep sweep;
        while (sweep.Next()) {
            SCOPED_TRACE(sweep.Describe());
            String made = sweep.Run([&] { return c.make(source); });
            if (sweep.Failed())
                ExpectNull(made);
            else
                ExpectPrivateBlock(made, c.text, 1);
            // Still a count of 1: a part made by Mid holds no reference to its source, whether or
            // not its own block could be had.
            ExpectPrivateBlock(source, "abcdef", 1);
        }
        // Each of these ways makes exactly one allocation, so there is one round that fails and
        // one that passes.
        EXPECT_EQ(sweep.FailedRounds(), 1);
    }
}

// ---- Texts from the string's own block -------------------------------------

TEST_F(TStringTest, OwnCharactersAreCopiedWhetherOrNotTheBlockMoves) {
    struct Case {
        const char* name;
        Start start;
        bool (*write)(String&);
        Outcome outcome;
    };
    // Sole owner and sharer start from a capacity of 8, the roomy string from 20. Appending the
    // string to itself needs 13 bytes, so the first must resize to 52 and the roomy one writes in
    // place. A count of 10 needs 11 and moves the block although at most six characters are there
    // to copy.
    const Case cases[] = {
        {"Append own tail, block moves", Start::SoleOwner, [](String& s) { return s.Append(s.GetData() + 2); },
         {"abcdefcdef", false, "resize 52"}},
        {"Append itself, block moves", Start::SoleOwner, [](String& s) { return s.Append(s.GetData()); },
         {"abcdefabcdef", false, "resize 52"}},
        {"Append itself, room enough", Start::Roomy, [](String& s) { return s.Append(s.GetData()); },
         {"abcdefabcdef", false, ""}},
        {"Append own tail, shared", Start::Shared, [](String& s) { return s.Append(s.GetData() + 2); },
         {"abcdefcdef", false, "allocate 52"}},
        {"Assign own tail, in place", Start::SoleOwner, [](String& s) { return s.Assign(s.GetData() + 2); },
         {"cdef", false, ""}},
        {"Assign own tail, shared", Start::Shared, [](String& s) { return s.Assign(s.GetData() + 2); },
         {"cdef", false, "allocate 26"}},
        {"Assign itself", Start::SoleOwner, [](String& s) { return s.Assign(s.GetData()); },
         {"abcdef", false, ""}},
        {"AssignCount own head, in place", Start::SoleOwner,
         [](String& s) { return s.AssignCount(s.GetData(), 3); }, {"abc", false, ""}},
        {"AssignCount own head, block moves", Start::SoleOwner,
         [](String& s) { return s.AssignCount(s.GetData(), 10); }, {"abcdef", false, "resize 52"}},
        {"AssignCount own middle, in place", Start::SoleOwner,
         [](String& s) { return s.AssignCount(s.GetData() + 1, 3); }, {"bcd", false, ""}},
        {"AssignCount own tail, block moves", Start::SoleOwner,
         [](String& s) { return s.AssignCount(s.GetData() + 1, 10); }, {"bcdef", false, "resize 52"}},
        {"AssignCount own tail, shared", Start::Shared,
         [](String& s) { return s.AssignCount(s.GetData() + 1, 3); }, {"bcd", false, "allocate 24"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String string;
        String other;
        Prepare(c.start, "abcdef", string, other);
        // The source pointer was taken before the write. Where the block moves, the write has to
        // carry its offset over to the new block; where the string is shared, the old block stays
        // alive through `other` while the characters are copied.
        EXPECT_TRUE(c.write(string));
        ExpectOutcome(string, other, c.start, "abcdef", c.outcome);
    }
}

} // namespace
