// TStringWritesTest.cpp - the writes: append, assign, mid, the searches and format.
#include "TStringTesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace TStringTesting;

// Checks that a write to a string chooses the right block, makes the expected allocator calls and
// leaves a second sharer's text alone. The tables pair a start state and an argument with an
// Outcome: Prepare builds the state and takes the trace, the call under test runs, and
// ExpectOutcome checks what is left. That order matters, since a trace holds whatever happened
// since the last look. The exact-fit sizes in the traces equal the text length plus 21 bytes,
// rounded up to even, so "abc" needs 24 and "abcdef" 28.
TEST_F(TStringTest, AppendGrowsCopiesOrTakesAFreshBlock) {
    struct Case {
        Start start;
        const char* text;
        const char* appended;
        Outcome outcome;
    };
    // The first row needs 16 + 21 = 37 bytes, rounded to 38, yet expects 52: text that outgrows
    // its block gets room to spare, as does an append to shared text. Text put into a shared empty
    // string gets an exact block, 24 bytes for "abc". Appending "" or null succeeds and must not
    // touch the allocator.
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
        // A null argument is spelled out as "null", because a std::string cannot be joined with a
        // null pointer.
        SCOPED_TRACE(std::string(StartName(c.start)) + " \"" + c.text + "\" + " + (c.appended ? c.appended : "null"));
        // Both strings live until the checks are done, so their own releases cannot slip into the
        // trace being compared.
        String string;
        String other;
        Prepare(c.start, c.text, string, other);
        EXPECT_TRUE(string.Append(c.appended));
        ExpectOutcome(string, other, c.start, c.text, c.outcome);
    }
}

TEST_F(TStringTest, AssignWritesInPlaceOrTakesABlockOfItsOwn) {
    struct Case {
        Start start;
        const char* text;
        const char* assigned;
        Outcome outcome;
    };
    // "x" fits in the 24 bytes that held "abc", while "defgh" needs 26 and makes the block grow to
    // 52. A shared block must not be written, so the new one is exact: 22 bytes for "x", 26 for
    // "defgh". Assigning "" or null moves to the shared empty block; only a sole owner's old block
    // is released then, as the other sharer still needs it.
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
        int count;
        Outcome outcome;
    };
    // The count decides the size and the source's end limits the copy: "abcdef" with count 40
    // takes 40 + 21 = 61, so 62 bytes, though the text alone needs 28. Unlike Assign, an empty
    // result keeps a solely owned block, and a string sharing text takes a small one of its own, 0
    // + 21 rounded up to 22.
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
        // Outcome can tell only the module's empty block from others, not a private block that is
        // still shared, so this state is checked by hand.
        if (c.start == Start::SharedPrivateEmpty) {
            // Already "": left alone, still shared.
            EXPECT_EQ(TakeTrace(), "");
            // Equal data pointers and two sharers together prove that the write did not split the
            // block.
            EXPECT_EQ(string.GetData(), other.GetData());
            ExpectPrivateBlock(string, "", 2);
            continue;
        }
        ExpectOutcome(string, other, c.start, c.text, c.outcome);
    }
}

TEST_F(TStringTest, AssignCountReadsNoFurtherThanTheCount) {
    // There is no NUL after the 'z', so looking for the source's end beyond the third character
    // would read outside the array.
    const char unterminated[3] = {'x', 'y', 'z'};
    String string;
    EXPECT_TRUE(string.AssignCount(unterminated, 3));
    ExpectPrivateBlock(string, "xyz", 1);
}

TEST_F(TStringTest, MidTakesWhatLiesInsideTheText) {
    constexpr int kToEnd = -1;
    // A marker for the table only; it is never passed to Mid, but selects the call without a
    // count.
    constexpr int kNoCount = -1000; // Mid(pos) alone
    struct Case {
        int pos;
        int count;
        const char* expected;
        const char* trace;
    };
    // From position 2, a count of 100 is cut to the four characters left: 4 + 21 = 25, so 26
    // bytes. A count of -1 means up to the end, but -2 yields "". Position 6, just behind the last
    // character, and positions outside the text also yield "" without an allocation. Even the
    // whole text is copied into a new block, not shared.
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
            // The trace is read while the part still lives, so it shows only what Mid did.
            EXPECT_EQ(TakeTrace(), c.trace);
            if (c.expected[0] == 0)
                ExpectSharedEmpty(part);
            else
                ExpectPrivateBlock(part, c.expected, 1);
        }
        // The part has gone by now; taking the trace here keeps its release out of the next case.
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
    // The text has 16 characters, with backslashes at 2 and 7. A search from 3 therefore answers
    // 7, counted from the start of the string and not from 3, and one from 8 finds no other. Start
    // 16 is the end of the text, where "db" no longer fits.
    const FindCase finds[] = {
        {"data", 0, Util::CaseSensitive, 3},    {"\\", 3, Util::CaseSensitive, 7},
        {"\\", 8, Util::CaseSensitive, -1},     {"books", 0, Util::CaseSensitive, -1},
        {"books", 0, Util::CaseInsensitive, 8}, {"C", 0, Util::CaseSensitive, 0},
        {"db", 16, Util::CaseSensitive, -1},
    };
    for (const FindCase& c : finds)
        EXPECT_EQ(path.Find(c.pattern, c.start, c.caseSensitivity), c.expected) << c.pattern << " from " << c.start;

    EXPECT_EQ(path.ReverseFind('\\', Util::CaseSensitive), 7);
    EXPECT_EQ(path.ReverseFind('/', Util::CaseSensitive), -1);
    // Ignoring case, both the 'B' at 8 and the 'b' at 15 match, and the last one wins.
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
    ASSERT_TRUE(string.Assign("ab"));
    ASSERT_EQ(string.GetData(), block) << "the test needs the block that held the longer text";
    // Four bytes are compared so that the old terminator counts too: the block now reads a, b,
    // NUL, d, e, f, NUL.
    ASSERT_EQ(std::memcmp(block + 3, "def", 4), 0) << "the old text's rest is gone from behind the NUL";

    struct Case {
        const char* pattern;
        int start;
        int expected;
    };
    // The text is now two characters long, so 2 is the last valid start, and there only the empty
    // pattern matches. Starts 3, 4 and 5 point straight at the leftover "def", "ef" and "f", which
    // must stay hidden. The largest int checks that a far start is refused too.
    const Case cases[] = {
        {"b", 0, 1},   {"b", 2, -1}, {"", 2, 2},   {"", 3, -1},    {"def", 3, -1},
        {"ef", 4, -1}, {"f", 5, -1}, {"", -1, -1}, {"ab", -1, -1}, {"", 0x7FFFFFFF, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string.Find(c.pattern, c.start, Util::CaseInsensitive), c.expected)
            << '"' << c.pattern << "\" from " << c.start;

    EXPECT_EQ(String().Find("", 0, Util::CaseSensitive), 0);
    EXPECT_EQ(String().Find("", 1, Util::CaseSensitive), -1);
}

TEST_F(TStringTest, FormatPutsTheTextInAndGivesTheUtilityLibrarysBlockBack) {
    String string;
    // The five-character format takes 5 + 21 = 26 bytes; "ab-7" needs 5 bytes with its NUL as
    // formatted text, and 4 + 21 = 25, rounded to 26, as a string block.
    EXPECT_TRUE(string.Format("%s-%d", "ab", 7));
    // The format's own copy, the formatted text, the string's block, the
    // formatted text freed, the format's copy released.
    EXPECT_EQ(TakeTrace(), "allocate 26, mm-allocate 5, allocate 26, mm-free, release 26");
    ExpectPrivateBlock(string, "ab-7", 1);

    // A format that is a string already is shared, not copied.
    const String format("n=%d");
    TakeTrace();
    // The string still owns its 26-byte block, which has room for "n=5", so only the formatted
    // text is allocated.
    EXPECT_TRUE(string.Format(format, 5));
    EXPECT_EQ(TakeTrace(), "mm-allocate 4, mm-free");
    ExpectPrivateBlock(string, "n=5", 1);
    // One sharer again: the call gave back its share of the format.
    ExpectPrivateBlock(format, "n=%d", 1);

    // Its own text as the format: the format's copy keeps the old block
    // until the formatting is done.
    String self("<%s>");
    TakeTrace();
    // While the format's copy shares the 26-byte block, the string is not its sole owner, so "<x>"
    // goes into a new 24-byte block. The old one is released last, when that copy goes.
    EXPECT_TRUE(self.Format(self, "x"));
    EXPECT_EQ(TakeTrace(), "mm-allocate 4, allocate 24, mm-free, release 26");
    ExpectPrivateBlock(self, "<x>", 1);
}

} // namespace
