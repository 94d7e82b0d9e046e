// TStringFailedAllocationsTest.cpp - the writes and the new strings with each
// of their allocations failing.
#include "TStringTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace TStringTesting;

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
    const Write writes[] = {
        {"Assign", [](String& s) { return s.Assign("xyz"); }, "xyz", "xyz", false},
        {"Assign growing", [](String& s) { return s.Assign("a longer text"); }, "a longer text", "a longer text",
         false},
        {"Assign of nothing", [](String& s) { return s.Assign(""); }, "", "", false},
        // A text becomes a string first, then is assigned; only a null answer tells.
        {"assignment of a text",
         [](String& s) {
             s = "xyz";
             return !s.IsNull();
         },
         "xyz", "xyz", false},
        {"AssignCount", [](String& s) { return s.AssignCount("wxyz", 2); }, "wx", "wx", false},
        {"AssignCount growing", [](String& s) { return s.AssignCount("abcdefgh", 8); }, "abcdefgh", "abcdefgh", false},
        {"AssignCount of nothing", [](String& s) { return s.AssignCount(nullptr, 0); }, "", "", false},
        {"Append", [](String& s) { return s.Append("defg"); }, "abcdefg", "defg", false},
        {"Append growing past 32", [](String& s) { return s.Append("0123456789012345678901234567890123"); },
         "abc0123456789012345678901234567890123", "0123456789012345678901234567890123", false},
        {"Append of nothing", [](String& s) { return s.Append(""); }, "abc", "", false},
        // The format's copy and the formatted text come before the write.
        {"Format", [](String& s) { return s.Format("<%s>", "q"); }, "<q>", "<q>", true},
        {"Empty",
         [](String& s) {
             s.Empty();
             return true;
         },
         "", "", false},
    };
    const Start starts[] = {Start::SoleOwner,   Start::Roomy,          Start::Shared,
                            Start::SharedEmpty, Start::SoleOwnerEmpty, Start::SharedPrivateEmpty,
                            Start::Null};
    for (Start start : starts) {
        for (const Write& w : writes) {
            SCOPED_TRACE(std::string(w.name) + " on " + StartName(start));
            const bool startsEmpty = start == Start::SharedEmpty || start == Start::SoleOwnerEmpty ||
                                     start == Start::SharedPrivateEmpty || start == Start::Null;
            const char* text = startsEmpty ? "" : "abc";
            const bool shared = start == Start::Shared || start == Start::SharedPrivateEmpty;
            Testing::AllocationFailureSweep sweep;
            while (sweep.Next()) {
                SCOPED_TRACE(sweep.Describe());
                String string;
                String other;
                Prepare(start, text, string, other);
                const bool written = sweep.Run([&] { return w.write(string); });
                if (!sweep.Failed()) {
                    EXPECT_TRUE(written);
                    EXPECT_EQ(Text(string), startsEmpty ? w.onEmpty : w.onText);
                    EXPECT_EQ(Text(other), shared ? text : "");
                    continue;
                }
                EXPECT_FALSE(written);
                if (w.mayKeep && !string.IsNull()) {
                    EXPECT_EQ(Text(string), text);
                } else {
                    ExpectNull(string);
                }
                if (shared)
                    ExpectPrivateBlock(other, text, string.IsNull() ? 1 : 2);

                EXPECT_TRUE(string.Assign("ok"));
                ExpectPrivateBlock(string, "ok", 1);
            }
        }
    }
}

TEST_F(TStringTest, FormatFailingAtEachOfItsAllocations) {
    // The format's copy, the formatted text, then the string's own block.
    const struct {
        const char* trace;
        bool null; // else the string is left as it was
    } failures[] = {
        {"allocate 24 failed", false},
        {"allocate 24, mm-allocate 6 failed, release 24", false},
        {"allocate 24, mm-allocate 6, resize 52 failed, release 24, mm-free, release 24", true},
    };
    Testing::AllocationFailureSweep sweep;
    while (sweep.Next()) {
        SCOPED_TRACE(sweep.Describe());
        String string("abc");
        TakeTrace();
        const bool formatted = sweep.Run([&] { return string.Format("%d", 12345); });
        const std::string trace = TakeTrace();
        if (!sweep.Failed()) {
            EXPECT_TRUE(formatted);
            EXPECT_EQ(trace, "allocate 24, mm-allocate 6, resize 52, mm-free, release 24");
            ExpectPrivateBlock(string, "12345", 1);
            continue;
        }
        ASSERT_LE(sweep.FailedRounds(), 3);
        const auto& expected = failures[sweep.FailedRounds() - 1];
        EXPECT_FALSE(formatted);
        EXPECT_EQ(trace, expected.trace);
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
    assigned = null;
    EXPECT_EQ(TakeTrace(), "release 24");
    ExpectNull(assigned);
    String unchanged("xyz");
    EXPECT_FALSE(unchanged.Format(null, 1));
    ExpectPrivateBlock(unchanged, "xyz", 1);
    EXPECT_TRUE(copy.Append(""));
    ExpectNull(copy);

    struct Case {
        const char* name;
        bool (*write)(String&);
        const char* text;
        bool sharedEmpty;
    };
    const Case cases[] = {
        {"Assign", [](String& s) { return s.Assign("abc"); }, "abc", false},
        {"Assign of nothing", [](String& s) { return s.Assign(""); }, "", true},
        {"AssignCount", [](String& s) { return s.AssignCount("abcdef", 2); }, "ab", false},
        {"AssignCount of nothing", [](String& s) { return s.AssignCount(nullptr, 0); }, "", true},
        {"Append", [](String& s) { return s.Append("abc"); }, "abc", false},
        {"Format", [](String& s) { return s.Format("%d", 42); }, "42", false},
        {"Empty",
         [](String& s) {
             s.Empty();
             return true;
         },
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        Testing::AllocationFailureSweep sweep;
        while (sweep.Next()) {
            SCOPED_TRACE(sweep.Describe());
            String made = sweep.Run([&] { return c.make(source); });
            if (sweep.Failed())
                ExpectNull(made);
            else
                ExpectPrivateBlock(made, c.text, 1);
            ExpectPrivateBlock(source, "abcdef", 1);
        }
        EXPECT_EQ(sweep.FailedRounds(), 1);
    }
}

} // namespace
