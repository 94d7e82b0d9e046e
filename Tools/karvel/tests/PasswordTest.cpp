// PasswordTest.cpp - the library's mask on the program's texts: what a
// text becomes, and room for every mask it takes.
#include "Password.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MaskPassword, MasksWhereTheLibrarysRuleSaysAndNowhereElse) {
    struct Case {
        const char* text;
        const char* password;
        const char* masked;
    };
    const Case cases[] = {
        {"DBF=/data/ledger.db PWD=Secret9417", "Secret9417", "DBF=/data/ledger.db PWD=****"},
        {"/data/Secret9417/ledger.db", "Secret9417", "/data/****/ledger.db"},
        {"Cannot open \"/data/Sec...b/ledger.db\"", "Secret9417", "Cannot open \"/data/***...b/ledger.db\""},
        {"PWD=Sec*ret;", "Sec*ret", "PWD=****;"},
        {"C:\\mysql\\reload.sql PWD=sql", "sql", "C:\\mysql\\reload.sql PWD=****"},
        {"PWD=Secret9417", "", "PWD=Secret9417"},
        {"", "Secret9417", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(KarvelHost::MaskPassword(test.text, test.password), test.masked);
    }
}

// A one-character password grows to four at each place: the longest a
// text can become, which must fit whole.
TEST(MaskPassword, KeepsTheWholeTextWhereEveryMaskLengthensIt) {
    std::string text;
    std::string masked;
    for (int place = 0; place < 200; ++place) {
        text += "PWD=x;";
        masked += "PWD=****;";
    }
    EXPECT_EQ(KarvelHost::MaskPassword(text, "x"), masked);
    EXPECT_EQ(KarvelHost::MaskPassword("PWD=x", "x"), "PWD=****");
}

} // namespace
