// StringFunctionsTest.cpp - search and comparison under both case rules,
// and formatting into memory-manager blocks.
#include "StringFunctions.h"
#include "MemoryManager.h"
#include "VemoStandIn.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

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
        {"abc", "cde", 0, -1}, {"abc", "cde", 2, -1}, {"abc", "c", 0, 2},     {"abc", "x", 0, -1},
        {"abc", "", 3, 3},     {"", "a", 0, -1},      {"aaa", "aaaa", 0, -1}, {"uidUID", "UID=", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" / \"" << c.pattern << "\" from " << c.start);
        std::size_t size = std::strlen(c.text) + 1;
        std::unique_ptr<char[]> text(new char[size]);
        std::memcpy(text.get(), c.text, size);
        EXPECT_EQ(OffsetIn(text.get(), Util::FindString(text.get(), c.pattern, c.start, CaseInsensitive)), c.expected);
    }
}

// ---- FindString against the plain search it replaced ------------------------

// The search as it was before it looked at sixteen bytes at a time: byte by
// byte from the start to the first match or the NUL. The answers must stay
// exactly these.
unsigned char ReferenceFold(char character, CaseSensitivity caseSensitivity) {
    unsigned char byte = static_cast<unsigned char>(character);
    if (caseSensitivity == CaseInsensitive && byte >= 'A' && byte <= 'Z')
        return static_cast<unsigned char>(byte - 'A' + 'a');
    return byte;
}

bool ReferenceMatchesAt(const char* text, const char* pattern, CaseSensitivity caseSensitivity) {
    for (; *pattern; ++text, ++pattern) {
        if (ReferenceFold(*text, caseSensitivity) != ReferenceFold(*pattern, caseSensitivity))
            return false;
    }
    return true;
}

const char* ReferenceFindString(const char* text, const char* pattern, int start, CaseSensitivity caseSensitivity) {
    if (!text || !pattern || start < 0)
        return nullptr;
    for (const char* at = text + start;; ++at) {
        if (ReferenceMatchesAt(at, pattern, caseSensitivity))
            return at;
        if (*at == '\0')
            return nullptr;
    }
}

// A text in a heap block of exactly its size, NUL included, so that a build
// with AddressSanitizer catches any read past the NUL.
class ExactText {
public:
    explicit ExactText(const std::string& text) : m_block(new char[text.size() + 1]) {
        std::memcpy(m_block.get(), text.c_str(), text.size() + 1);
    }
    const char* Get() const { return m_block.get(); }

private:
    std::unique_ptr<char[]> m_block;
};

// Both searches over one text, pattern, start and case rule.
void ExpectAsTheReference(const std::string& text, const std::string& pattern, int start,
                          CaseSensitivity caseSensitivity) {
    ExactText exact(text);
    int expected = OffsetIn(exact.Get(), ReferenceFindString(exact.Get(), pattern.c_str(), start, caseSensitivity));
    int found = OffsetIn(exact.Get(), Util::FindString(exact.Get(), pattern.c_str(), start, caseSensitivity));
    ASSERT_EQ(found, expected) << "pattern \"" << pattern << "\" from " << start << " of " << text.size()
                               << (caseSensitivity == CaseInsensitive ? " ignoring case" : " exact");
}

// Random texts over alphabets small enough that patterns match now and then
// and nearly match often: letters in both cases, bytes that differ from a
// letter only in its case bit, bytes above 127, separators.
TEST(FindString, AnswersAsTheByteByByteSearchOnRandomTexts) {
    const std::string alphabets[] = {
        "ab",
        "aAbB",
        "uidUID=;",
        "a[{A@`",
        std::string("x\xC4\xE4X\xE0\xC0"),
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=;'() ",
    };
    // Long enough, some of them, to run through several of the windows in
    // which the search measures the text.
    const std::size_t longestTexts[] = {40, 300, 5000, 200000};
    std::mt19937 random(20240611);
    for (const std::string& alphabet : alphabets) {
        for (std::size_t longest : longestTexts) {
            SCOPED_TRACE(testing::Message() << "alphabet \"" << alphabet << "\", texts up to " << longest);
            int rounds = longest > 10000 ? 6 : 60;
            for (int round = 0; round < rounds; ++round) {
                std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
                std::size_t length = std::uniform_int_distribution<std::size_t>(0, longest)(random);
                std::string text;
                for (std::size_t at = 0; at < length; ++at)
                    text += alphabet[letter(random)];
                // Patterns of one to six bytes, some of them taken from the
                // text itself with a byte changed or not, so that matches and
                // near misses both turn up in long texts too.
                std::string pattern;
                std::size_t patternLength = std::uniform_int_distribution<std::size_t>(1, 6)(random);
                if (length >= patternLength && random() % 2 == 0) {
                    std::size_t from = std::uniform_int_distribution<std::size_t>(0, length - patternLength)(random);
                    pattern = text.substr(from, patternLength);
                    if (random() % 2 == 0)
                        pattern[random() % patternLength] = alphabet[letter(random)];
                } else {
                    for (std::size_t at = 0; at < patternLength; ++at)
                        pattern += alphabet[letter(random)];
                }
                int start = static_cast<int>(std::uniform_int_distribution<std::size_t>(0, length)(random));
                for (CaseSensitivity caseSensitivity : {CaseInsensitive, CaseSensitive}) {
                    ExpectAsTheReference(text, pattern, start, caseSensitivity);
                    ExpectAsTheReference(text, pattern, 0, caseSensitivity);
                }
            }
        }
    }
}

// The text is measured in windows of 64, 128, 256 ... bytes from the start,
// and looked at sixteen bytes at a time within each: a pattern across the
// end of a window or of a group of sixteen, or at the very end of the text,
// must be found all the same, and one that runs into the NUL must not.
TEST(FindString, FindsAPatternWhereverItLiesAgainstTheWindows) {
    std::vector<std::size_t> windowEnds;
    for (std::size_t window = 64, end = 0; end < 140000; window = window < 65536 ? window * 2 : window) {
        end += window;
        windowEnds.push_back(end);
    }
    for (int start : {0, 5}) {
        for (std::size_t windowEnd : windowEnds) {
            for (std::size_t offset : {windowEnd - 17, windowEnd - 16, windowEnd - 3, windowEnd - 2, windowEnd - 1,
                                       windowEnd, windowEnd + 1}) {
                std::size_t at = start + offset;
                for (std::size_t length : {at + 3, at + 2, at + 1, at + 20}) {
                    // "xYz" at `at` of a text of `length` bytes of "x", cut short by the end.
                    std::string text(length, 'x');
                    text.replace(at, std::string::npos, std::string("xYz").substr(0, length - at));
                    text.resize(length, 'x');
                    SCOPED_TRACE(testing::Message() << "\"xYz\" at " << at << " of " << length << " from " << start);
                    for (CaseSensitivity caseSensitivity : {CaseInsensitive, CaseSensitive}) {
                        ExpectAsTheReference(text, "xYz", start, caseSensitivity);
                        ExpectAsTheReference(text, "XyZ", start, caseSensitivity);
                        ExpectAsTheReference(text, "Yz", start, caseSensitivity);
                        ExpectAsTheReference(text, "z", start, caseSensitivity);
                    }
                }
            }
        }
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
    Testing::StandInDefaults m_defaults;
    Testing::LiveBlocks m_liveBlocks;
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
