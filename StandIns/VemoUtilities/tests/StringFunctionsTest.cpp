// StringFunctionsTest.cpp - search and comparison under both case rules,
// and formatting into memory-manager blocks.
#include "StringFunctions.h"
#include "MemoryManager.h"
#include "VemoStandIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "VemoTestSupport.h"

namespace {

using Util::CaseInsensitive;
using Util::CaseSensitive;
using Util::CaseSensitivity;

// The offset of a found position in `text`, -1 for null.
int OffsetIn(const char* text, const char* found) {
    return found ? static_cast<int>(found - text) : -1;
}

TEST(FindString, FindsTheFirstOccurrenceAtOrAfterTheStart) {
    struct Case {
        const char* text;
        const char* pattern;
        int start;
        CaseSensitivity caseSensitivity;
        int expected;
    };
    const Case cases[] = {
        {"UID=dba;PWD=sql", "pwd=", 0, CaseInsensitive, 8},
        {"UID=dba;PWD=sql", "pwd=", 0, CaseSensitive, -1},
        {"UID=dba;PWD=sql", "PWD=", 0, CaseSensitive, 8},
        {"uid=DBA", "UID=dba", 0, CaseInsensitive, 0},
        {"abcabc", "abc", 0, CaseSensitive, 0},
        {"abcabc", "abc", 1, CaseSensitive, 3},
        {"abcabc", "abc", 4, CaseSensitive, -1},
        {"abc", "c", 2, CaseSensitive, 2},
        {"abc", "c", 3, CaseSensitive, -1},
        {"abc", "abcd", 0, CaseSensitive, -1},
        {"ab", "b", -1, CaseSensitive, -1},
        // An empty pattern is found at the start, up to the text's NUL.
        {"abc", "", 0, CaseSensitive, 0},
        {"abc", "", 2, CaseSensitive, 2},
        {"abc", "", 3, CaseSensitive, 3},
        // A start must lie within the text: TString::Find keeps it there.
        // Whatever lies behind the NUL is not part of the text.
        {"ab\0cd", "cd", 0, CaseSensitive, -1},
        {"ab\0cd", "cd", 2, CaseSensitive, -1},
        {"ab\0cd", "", 2, CaseSensitive, 2},
        {"ab\0ab", "b", 0, CaseSensitive, 1},
        {"ab\0ab", "b", 2, CaseSensitive, -1},
        {"", "", 0, CaseInsensitive, 0},
        {"", "a", 0, CaseInsensitive, -1},
        // Only ASCII letters fold: [ and { differ by 32 as A and a do.
        {"a{b", "[", 0, CaseInsensitive, -1},
        {"\xC4x", "\xE4", 0, CaseInsensitive, -1},
        {"\xC4x", "\xC4X", 0, CaseInsensitive, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << '"' << test.text << "\" / \"" << test.pattern << "\" from " << test.start
                                        << (test.caseSensitivity == CaseInsensitive ? " ignoring case" : " exact"));
        EXPECT_EQ(OffsetIn(test.text, Util::FindString(test.text, test.pattern, test.start, test.caseSensitivity)),
                  test.expected);
    }
}

// Each text in a block of exactly its size, NUL included, so that a build
// with AddressSanitizer catches a read past the NUL: patterns that run over
// the end, and the search that finds nothing.
TEST(FindString, ReadsNothingPastTheTextsNul) {
    struct Case {
        const char* text;
        const char* pattern;
        int start;
        int expected;
    };
    const Case cases[] = {
        {"abc", "cde", 0, -1}, {"abc", "cde", 2, -1}, {"abc", "c", 0, 2},   {"abc", "x", 0, -1},
        {"abc", "", 3, 3},     {"", "a", 0, -1},       {"aaa", "aaaa", 0, -1}, {"uidUID", "UID=", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" / \"" << c.pattern << "\" from " << c.start);
        std::size_t size = std::strlen(c.text) + 1;
        std::unique_ptr<char[]> text(new char[size]);
        std::memcpy(text.get(), c.text, size);
        EXPECT_EQ(OffsetIn(text.get(), Util::FindString(text.get(), c.pattern, c.start, CaseInsensitive)), c.expected);
    }
}

TEST(FindString, ANullTextOrPatternFindsNothing) {
    EXPECT_EQ(Util::FindString(nullptr, "a", 0, CaseSensitive), nullptr);
    EXPECT_EQ(Util::FindString(nullptr, "", 0, CaseSensitive), nullptr);
    EXPECT_EQ(Util::FindString("abc", nullptr, 0, CaseSensitive), nullptr);
}

TEST(ReverseFindCharacter, FindsTheLastOccurrence) {
    struct Case {
        const char* text;
        char character;
        CaseSensitivity caseSensitivity;
        int expected;
    };
    const Case cases[] = {
        {"C:\\data\\file.db", '\\', CaseSensitive, 7},
        {"C:\\data\\file.db", '.', CaseSensitive, 12},
        {"abcA", 'a', CaseSensitive, 0},
        {"abcA", 'a', CaseInsensitive, 3},
        {"abcA", 'A', CaseInsensitive, 3},
        {"abc", 'x', CaseInsensitive, -1},
        {"", 'a', CaseSensitive, -1},
        {"abc", '\0', CaseSensitive, -1},
        // @ and ` differ by 32 but are not letters.
        {"x@y", '`', CaseInsensitive, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << '"' << test.text << "\" / '" << test.character << "'"
                                        << (test.caseSensitivity == CaseInsensitive ? " ignoring case" : " exact"));
        EXPECT_EQ(OffsetIn(test.text, Util::ReverseFindCharacter(test.text, test.character, test.caseSensitivity)),
                  test.expected);
    }
    EXPECT_EQ(Util::ReverseFindCharacter(nullptr, 'a', CaseSensitive), nullptr);
}

TEST(CompareStrings, OrdersBytesAsUnsignedAndTreatsNullAsEmpty) {
    struct Case {
        const char* a;
        const char* b;
        CaseSensitivity caseSensitivity;
        Util::StringCompareResult expected;
    };
    const Case cases[] = {
        {"abc", "abc", CaseSensitive, Util::StringEqual},
        {"abc", "ABC", CaseInsensitive, Util::StringEqual},
        {"abc", "ABC", CaseSensitive, Util::StringGreater},
        {"abc", "abd", CaseInsensitive, Util::StringLess},
        {"ab", "abc", CaseSensitive, Util::StringLess},
        {"abc", "ab", CaseSensitive, Util::StringGreater},
        {"Z", "a", CaseSensitive, Util::StringLess},
        {"Z", "a", CaseInsensitive, Util::StringGreater},
        {"@", "`", CaseInsensitive, Util::StringLess},
        {"\xE9", "\xC9", CaseInsensitive, Util::StringGreater},
        {"\x80", "a", CaseSensitive, Util::StringGreater},
        {nullptr, "", CaseSensitive, Util::StringEqual},
        {nullptr, nullptr, CaseInsensitive, Util::StringEqual},
        {nullptr, "a", CaseSensitive, Util::StringLess},
        {"a", nullptr, CaseSensitive, Util::StringGreater},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << (test.a ? test.a : "(null)") << " vs " << (test.b ? test.b : "(null)")
                                        << (test.caseSensitivity == CaseInsensitive ? " ignoring case" : " exact"));
        EXPECT_EQ(Util::CompareStrings(test.a, test.b, test.caseSensitivity), test.expected);
    }
}

// ---- FormatStringV ------------------------------------------------------------

char* Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = Util::FormatStringV(format, args);
    va_end(args);
    return text;
}

class FormatStringV : public testing::Test {
protected:
    VemoTest::StandInDefaults m_defaults;
    VemoTest::LiveBlocks m_liveBlocks;
};

TEST_F(FormatStringV, FormatsIntoABlockThatTheMemoryManagerFrees) {
    VemoStandIn::ClearAllocatorEvents();
    char* text = Format("%s=%d;%ld|%5.2f|%%", "UID", 7, -14301L, 3.14159);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "UID=7;-14301| 3.14|%");
    EXPECT_EQ(m_liveBlocks.Added(), 1);

    ASSERT_EQ(VemoStandIn::GetAllocatorEventCount(), 1);
    VemoStandIn::AllocatorEvent made = VemoStandIn::GetAllocatorEvent(0);
    EXPECT_EQ(made.kind, VemoStandIn::AllocatorEventKind::Allocate);
    EXPECT_EQ(made.block, text);
    EXPECT_EQ(made.requested, 21u) << "the text and its NUL";

    Util::GetMemoryManager().Free(text);
    EXPECT_EQ(m_liveBlocks.Added(), 0);
    // The test main's listener fails the test if the Free was a misuse.
}

TEST_F(FormatStringV, FormatsTextLongerThanAnyFirstGuess) {
    std::string longText(5000, 'x');
    char* text = Format("[%s]", longText.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "[" + longText + "]");
    Util::GetMemoryManager().Free(text);
}

TEST_F(FormatStringV, AnEmptyResultIsAnEmptyTextNotNull) {
    char* text = Format("%s", "");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    Util::GetMemoryManager().Free(text);
}

TEST_F(FormatStringV, AFailedAllocationGivesNull) {
    VemoStandIn::FailAllocation(1);
    EXPECT_EQ(Format("%d", 1), nullptr);
    EXPECT_EQ(m_liveBlocks.Added(), 0);

    char* next = Format("%d", 2);
    ASSERT_NE(next, nullptr) << "the injected failure hit more than one allocation";
    EXPECT_STREQ(next, "2");
    Util::GetMemoryManager().Free(next);
}

TEST_F(FormatStringV, ANullFormatGivesNull) {
    EXPECT_EQ(Format(nullptr), nullptr);
    EXPECT_EQ(m_liveBlocks.Added(), 0);
}

} // namespace
