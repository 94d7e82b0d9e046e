// PasswordMaskTest.cpp - where a message shows a password: as a value of
// PWD, or as itself when it is long enough, whole or cut; and that a
// message that never held it keeps every character.
#include "PasswordMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MaskCase {
    const char* name;
    std::string password;
    std::string message;
    std::string masked;
    bool cutAtEnd = false;
};

std::string Masked(const std::string& message, bool cutAtEnd, const std::string& password, std::size_t room) {
    std::string out(room + 1, '#');
    const std::size_t length =
        KarvelPassword::Mask(message.data(), message.size(), cutAtEnd, password.data(), password.size(), &out[0], room);
    EXPECT_EQ(out[length], '\0') << "no NUL after the text";
    return out.substr(0, length);
}

void ExpectMasked(const MaskCase& c) {
    SCOPED_TRACE(c.name);
    // Room for any mask: each byte of the message can become at most four.
    EXPECT_EQ(Masked(c.message, c.cutAtEnd, c.password, 4 * c.message.size() + 4), c.masked)
        << "password \"" << c.password << "\" in \"" << c.message << "\"";
}

TEST(PasswordMaskTest, AShortPasswordIsMaskedOnlyAsAValue) {
    const MaskCase cases[] = {
        {"sql in a file name", "sql", "Cannot open C:\\m\\reload.sql for writing",
         "Cannot open C:\\m\\reload.sql for writing"},
        {"sql alone", "sql", "the sql shell", "the sql shell"},
        {"sql as a value", "sql", "login UID=dba;PWD=sql refused", "login UID=dba;PWD=**** refused"},
        {"the key in small letters", "sql", "uid=dba;pwd=sql", "uid=dba;pwd=****"},
        {"the key in mixed letters", "sql", "Pwd=sql;", "Pwd=****;"},
        {"the value after a space", "sql", "C:\\d\\ledger.db PWD=sql", "C:\\d\\ledger.db PWD=****"},
        {"the value in quotes", "sql", "\"PWD=sql\"", "\"PWD=****\""},
        {"the tail of a longer key is no value", "sql", "OLDPWD=sql", "OLDPWD=sql"},
        {"another value of the key stays", "sql", "PWD=dba", "PWD=dba"},
        {"a", "a", "Unable to start database server", "Unable to start database server"},
        {"a as a value", "a", "PWD=a;DBN=x", "PWD=****;DBN=x"},
        {"e", "e", "The reload script cannot be written here", "The reload script cannot be written here"},
        {"ab", "ab", "ab abc cab ab", "ab abc cab ab"},
        {"ab as a value, twice", "ab", "PWD=ab;PWD=ab", "PWD=****;PWD=****"},
        {"a value that only starts like it", "ab", "PWD=abc", "PWD=****c"},
    };
    for (const MaskCase& c : cases)
        ExpectMasked(c);
}

TEST(PasswordMaskTest, ALongerPasswordIsMaskedWhereItStandsAsItself) {
    const MaskCase cases[] = {
        {"as a value", "secret", "login PWD=secret refused", "login PWD=**** refused"},
        {"as a word", "secret", "the secret is out", "the **** is out"},
        {"the whole message", "secret", "secret", "****"},
        {"between punctuation", "secret", "(secret).", "(****)."},
        {"after a backslash", "secret", "C:\\secret\\x.db", "C:\\****\\x.db"},
        {"inside a longer word it stays", "secret", "secrets mysecret my_secret secret9",
         "secrets mysecret my_secret secret9"},
        {"twice back to back is a longer word", "secret", "secretsecret", "secretsecret"},
        {"beside a non-ASCII letter it stays", "secret", "\xE9secret", "\xE9secret"},
        {"in another letter case it stays", "secret", "SECRET", "SECRET"},
        {"a part of it stays", "secret", "secre and ecret", "secre and ecret"},
        {"with a percent sign", "100%s", "PWD=100%s%d and 100%s", "PWD=****%d and ****"},
        {"its ends are punctuation: no word to be inside", "-pw-9-", "x-pw-9-y", "x****y"},
        {"with \";\" and \"*\" as a value", "(pa;ss*)", "login PWD=(pa;ss*) refused", "login PWD=**** refused"},
        {"with \";\" and \"*\" alone", "(pa;ss*)", "open (pa;ss*) now", "open **** now"},
        {"an empty password masks nothing", "", "PWD= and ****", "PWD= and ****"},
    };
    for (const MaskCase& c : cases)
        ExpectMasked(c);
}

// The cut keeps the same characters of the message whatever the password;
// a piece of the password that a cut leaves is masked where the password
// would be.
TEST(PasswordMaskTest, APieceOfThePasswordAtACutIsMaskedAsThePasswordWouldBe) {
    const MaskCase cases[] = {
        {"the start of a word at the message's cut", "secret", "open C:\\sec", "open C:\\***", true},
        {"the same text, not cut, is a word of its own", "secret", "open C:\\sec", "open C:\\sec"},
        {"the start of a longer word at the cut stays", "secret", "open xxsec", "open xxsec", true},
        {"a value cut at the end", "secret", "PWD=se", "PWD=**", true},
        {"a short password's value cut at the end", "sql", "PWD=sq", "PWD=**", true},
        {"a short password's piece alone at the cut stays", "sql", "open sq", "open sq", true},
        {"the start before a \"...\"", "secret", "open \"C:\\sec...ger.db\"", "open \"C:\\***...ger.db\""},
        {"the end after a \"...\"", "secret", "open \"C:\\d...cret\\x.db\"", "open \"C:\\d...****\\x.db\""},
        {"both sides of a \"...\" through it", "secret", "C:\\se...et\\x", "C:\\**...**\\x"},
        {"a value cut by a \"...\"", "sql", "PWD=s...", "PWD=*..."},
        {"pieces inside longer words stay", "secret", "C:\\xsec...cretx", "C:\\xsec...cretx"},
        {"a short password's pieces at a \"...\" stay", "sql", "C:\\sq...ql\\x", "C:\\sq...ql\\x"},
    };
    for (const MaskCase& c : cases)
        ExpectMasked(c);
}

// A password with a "*" can be made up again from the mask and the text
// after it: such a message is the mask alone.
TEST(PasswordMaskTest, AMessageInWhichTheMaskMakesThePasswordUpAgainIsTheMaskAlone) {
    const MaskCase cases[] = {
        {"after a whole one", "**a*", "x **a*a* y", "****"},
        {"as a value, then as a word", "**a*", "PWD=**a*a* x", "****"},
        {"asterisks clear of it", "**a*", "**a* and ** a*", "**** and ** a*"},
    };
    for (const MaskCase& c : cases)
        ExpectMasked(c);
}

// The room holds what fits; a mask that lengthens the text loses its end,
// never the text before it.
TEST(PasswordMaskTest, WhatDoesNotFitTheRoomIsLostAtTheEnd) {
    EXPECT_EQ(Masked("PWD=sql", false, "sql", 6), "PWD=**");
    EXPECT_EQ(Masked("PWD=sql;DBN=x", false, "sql", 9), "PWD=****;");
    EXPECT_EQ(Masked("no password here", false, "secret", 2), "no");
    EXPECT_EQ(Masked("anything", false, "secret", 0), "");
}

} // namespace
