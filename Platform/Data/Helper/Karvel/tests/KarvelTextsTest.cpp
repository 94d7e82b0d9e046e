// KarvelTextsTest.cpp - the library's log lines as a reader takes them
// apart: each line told from the others by its fixed start, and the tools'
// result read back from its line in the form that the library writes it.
#include "KarvelTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kLines[] = {
    KarvelTexts::kRenameFailureLine, KarvelTexts::kUnloadRefusedLine, KarvelTexts::kToolsMessageLine,
    KarvelTexts::kUnloadResultLine,  KarvelTexts::kUnloadMessageLine,
};

std::string FixedStart(const char* format) {
    const std::string text = format;
    return text.substr(0, text.find('%'));
}

TEST(KarvelTextsTest, NoLineStartsWithTheFixedStartOfAnother) {
    for (const char* line : kLines) {
        for (const char* other : kLines) {
            if (other == line)
                continue;
            SCOPED_TRACE(std::string(line) + " against " + other);
            EXPECT_EQ(KarvelTexts::LineValue(other, line), nullptr);
        }
    }
}

struct ValueCase {
    const char* message;
    const char* format;
    const char* value; // null: not that line
};

TEST(KarvelTextsTest, ALinesValueIsWhatFollowsItsFixedStart) {
    const ValueCase cases[] = {
        {"Sybase error during dbunload file update: disk full", KarvelTexts::kToolsMessageLine, "disk full"},
        {"Sybase error during dbunload file update: ", KarvelTexts::kToolsMessageLine, ""},
        {"Sybase error during dbunload file update: 50% done", KarvelTexts::kToolsMessageLine, "50% done"},
        {"Message from DBUnload: Message from DBUnload: x", KarvelTexts::kUnloadMessageLine,
         "Message from DBUnload: x"},
        {"Error: Renaming TLG file failed, errorcode:4 filename:C:\\a.db", KarvelTexts::kRenameFailureLine,
         "4 filename:C:\\a.db"},
        // Cut before its fixed start ends, or differing in a letter's case.
        {"Sybase error during dbunload file update:", KarvelTexts::kToolsMessageLine, nullptr},
        {"", KarvelTexts::kUnloadRefusedLine, nullptr},
        {"unload refused: no memory", KarvelTexts::kUnloadRefusedLine, nullptr},
        {" Unload refused: no memory", KarvelTexts::kUnloadRefusedLine, nullptr},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.message);
        const char* value = KarvelTexts::LineValue(c.message, c.format);
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr) << "read as the line, with the value \"" << value << "\"";
            continue;
        }
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.value);
    }
}

struct ResultCase {
    const char* message;
    bool read;
    long result;
};

TEST(KarvelTextsTest, TheToolsResultIsReadOnlyFromItsLineInTheFormTheLibraryWritesIt) {
    const std::string start = FixedStart(KarvelTexts::kUnloadResultLine);
    const ResultCase cases[] = {
        {"7", true, 7},
        {"0", true, 0},
        {"-14301", true, -14301},
        {"2147483647", true, 2147483647L},
        {"-2147483648", true, -2147483647L - 1},
        // Past an int, which the library logs the result as.
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        // Not a number alone, as %d writes it.
        {"", false, 0},
        {"-", false, 0},
        {"+7", false, 0},
        {" 7", false, 0},
        {"7 ", false, 0},
        {"7\n", false, 0},
        {"7x", false, 0},
        {"x7", false, 0},
    };
    constexpr long kUntouched = 12345;
    for (const ResultCase& c : cases) {
        const std::string message = start + c.message;
        SCOPED_TRACE(message);
        long result = kUntouched;
        EXPECT_EQ(KarvelTexts::ReadUnloadResult(message.c_str(), result), c.read);
        EXPECT_EQ(result, c.read ? c.result : kUntouched);
    }
}

TEST(KarvelTextsTest, NoOtherLineGivesAResult) {
    for (const char* message : {"Message from DBUnload: 7", "Sybase error during dbunload file update: 7",
                                "Error return value from DBUnload:7", "error return value from DBUnload: 7",
                                "Error return value from DBUnload 7"}) {
        SCOPED_TRACE(message);
        long result = 0;
        EXPECT_FALSE(KarvelTexts::ReadUnloadResult(message, result));
    }
}

} // namespace
