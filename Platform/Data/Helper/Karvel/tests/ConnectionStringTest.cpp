// ConnectionStringTest.cpp - the connection string that DBUnload gets, from
// the caller's connection string and database path. The parameter lookup is
// not exported: each key's value is read from its slot in that string.
#include "UnloadTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Testing;

class ConnectionStringTest : public UnloadTest {
protected:
    // The unload connection string for `connectionString`, with the caller's
    // DBF (both machine addresses are equal).
    std::string UnloadConnectionFor(const std::string& connectionString) {
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        UnloadArguments arguments;
        arguments.connectionString = connectionString;
        Outcome outcome = Unload(arguments);
        EXPECT_EQ(outcome.code, 0) << "the unload itself must succeed";
        return UnloadConnectionString(outcome);
    }
};

// ---- The parameter lookup -------------------------------------------------------

struct LookupCase {
    const char* name;
    const char* connectionString;
    bool verifyAnswer;
    const char* expected;
    size_t parenthesisReports;
};

TEST_F(ConnectionStringTest, EachKeyGetsTheValueOfItsFirstQualifyingOccurrence) {
    const LookupCase cases[] = {
        {"key at offset 0", "UID=dba", false, "UID=dba;PWD=;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"key after a space", "PWD=sql; UID=dba", false, "UID=dba;PWD=sql;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"key after a semicolon", "PWD=sql;UID=dba", false, "UID=dba;PWD=sql;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"key after a quote, value cut at the closing quote", "'UID=dba;PWD=sql'", false,
         "UID=dba;PWD=sql;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"the tail of a longer key is skipped", "XUID=wrong;UID=dba", false,
         "UID=dba;PWD=;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"a key after a digit is skipped", "X=2DBN=wrong;DBN=1", false, "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN=1",
         0},
        {"a key after an equals sign is skipped", "ServerName=UID=wrong;UID=dba", false,
         "UID=dba;PWD=;DBF=;CommLinks=;ServerName=UID=wrong;DBN=", 0},
        {"the first qualifying occurrence wins", "UID=first;UID=second", false,
         "UID=first;PWD=;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"an occurrence after a space inside another value counts", "CommLinks=tcpip UID=inner;UID=dba", false,
         "UID=inner;PWD=;DBF=;CommLinks=tcpip UID=inner;ServerName=;DBN=", 0},
        {"a space before the equals sign fails the occurrence", "UID =wrong;UID=dba", false,
         "UID=dba;PWD=;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"a space before the only equals sign", "UID =dba", false, "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"the beginning of a longer key fails the occurrence", "UIDX=wrong;UID=dba", false,
         "UID=dba;PWD=;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"equals sign then semicolon", "UID=;PWD=sql", false, "UID=;PWD=sql;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"equals sign at the end", "PWD=sql;UID=", false, "UID=;PWD=sql;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"spaces at both ends are kept", "UID= dba ;DBN=  books", false,
         "UID= dba ;PWD=;DBF=;CommLinks=;ServerName=;DBN=  books", 0},
        {"the last parameter runs to the end", "UID=dba;DBN=books db", false,
         "UID=dba;PWD=;DBF=;CommLinks=;ServerName=;DBN=books db", 0},
        {"the last parameter ends at a quote", "UID=db'a", false, "UID=db;PWD=;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"a quote before the semicolon belongs to the value", "UID=d'ba;PWD=sql", false,
         "UID=d'ba;PWD=sql;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"a group holding semicolons runs to the semicolon after it",
         "CommLinks=tcpip(host=srv;port=2638)x;ServerName=srv", false,
         "UID=;PWD=;DBF=;CommLinks=tcpip(host=srv;port=2638)x;ServerName=srv;DBN=", 0},
        {"a group with no semicolon after it runs to the end", "ServerName=srv;CommLinks=tcpip(host=srv;port=2638)",
         false, "UID=;PWD=;DBF=;CommLinks=tcpip(host=srv;port=2638);ServerName=srv;DBN=", 0},
        {"a group with no semicolon after it ends at the quote after it",
         "'ServerName=srv;CommLinks=tcpip(host=srv;port=2638)'", false,
         "UID=;PWD=;DBF=;CommLinks=tcpip(host=srv;port=2638);ServerName=srv;DBN=", 0},
        {"a group with no semicolon or quote after it ends at a quote before it", "CommLinks=a'b(c;d)", false,
         "UID=;PWD=;DBF=;CommLinks=a;ServerName=;DBN=", 0},
        {"groups do not nest", "CommLinks=tcpip(a(b;c)d;e)x;ServerName=srv", false,
         "UID=;PWD=;DBF=;CommLinks=tcpip(a(b;c)d;ServerName=srv;DBN=", 0},
        {"a parenthesis after the first semicolon changes nothing", "UID=dba;CommLinks=(x", false,
         "UID=dba;PWD=;DBF=;CommLinks=(x;ServerName=;DBN=", 0},
        {"parentheses without a semicolon after the value change nothing", "PWD=sql;UID=(dba", false,
         "UID=(dba;PWD=sql;DBF=;CommLinks=;ServerName=;DBN=", 0},
        {"an unclosed parenthesis with Verify answering false", "UID=(dba;PWD=sql", false,
         "UID=;PWD=sql;DBF=;CommLinks=;ServerName=;DBN=", 1},
        {"an unclosed parenthesis with Verify answering true", "UID=(dba;PWD=sql", true,
         "UID=(dba;PWD=sql;DBF=;CommLinks=;ServerName=;DBN=", 1},
        {"keys match regardless of letter case", "uid=dba;Pwd=sql;dbf=C:\\b.db;eNg=srv;dbn=books", false,
         "UID=dba;PWD=sql;DBF=C:\\b.db;ENG=srv;DBN=books", 0},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.connectionString);
        VemoStandIn::SetVerifyAnswer(c.verifyAnswer);
        EXPECT_EQ(UnloadConnectionFor(c.connectionString), c.expected);

        auto reports = Diagnostics(DiagnosticKind::Verify);
        ASSERT_EQ(reports.size(), c.parenthesisReports);
        for (const Testing::RecordedDiagnostic& report : reports) {
            EXPECT_EQ(report.message, "parenOffset >= 0");
            EXPECT_TRUE(report.failed);
            EXPECT_EQ(report.file, kSourceFile);
            EXPECT_EQ(report.function, kLookupFunction);
            EXPECT_EQ(report.signature, kLookupSignature);
            EXPECT_GT(report.line, 0);
        }
    }
}

// Texts that hold none of the keys where they count, each repeated to the
// length asked for and ending in ";". The first puts near each key what the
// lookup could take for one: a key after a letter, a separator and an "=" a
// key's length apart around a text that is no key, a key cut short. The
// second holds nothing of the kind, so that a key is all that the search
// meets between the others.
const char* const kFillers[] = {"xUID=a;UIX=b;ServerNamf=c xCommLinks=d;DB;", "Option=abcdefghij;"};

std::string Filler(size_t length, const std::string& pattern = kFillers[0]) {
    std::string text;
    while (text.size() < length)
        text += pattern;
    text.resize(length);
    if (length > 0)
        text.back() = ';';
    return text;
}

// The search looks at many positions at a time, and a text's last ones
// apart: a key must be found wherever it starts in the text, against every
// boundary of either part and at the very end. Four keys of the three
// lengths stand together behind a filler of each length from 0 to 129, with
// nothing behind them or with a longer text behind them that holds later
// occurrences, which must not count.
TEST_F(ConnectionStringTest, AKeyCountsWhereverItStandsInALongText) {
    const std::string keys = "UID=u;ServerName=s;CommLinks=c;DBN=d";
    for (const char* pattern : kFillers) {
        const std::string tails[] = {"", ";UID=late;DBN=late;" + Filler(100, pattern),
                                     ";" + Filler(200, pattern) + "UID=late"};
        for (size_t offset = 0; offset < 130; ++offset) {
            for (const std::string& tail : tails) {
                std::string text = Filler(offset, pattern) + keys + tail;
                SCOPED_TRACE("keys from offset " + std::to_string(offset) + " of " + std::to_string(text.size()) +
                             ": " + text);
                EXPECT_EQ(UnloadConnectionFor(text), "UID=u;PWD=;DBF=;CommLinks=c;ServerName=s;DBN=d");
            }
        }
    }
}

struct EdgeCase {
    const char* name;
    const char* connectionString;
    const char* expected;
};

// Each text alone and behind a long filler, so that its ends fall at the
// end of a long text as well as of a short one.
TEST_F(ConnectionStringTest, TheEndsOfTheTextCutNoKeyThatCountsAndMakeNoneThatDoesNot) {
    const EdgeCase cases[] = {
        {"an equals sign alone", "=", "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN="},
        {"an equals sign at the start, then a key behind it", "=UID=dba", "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN="},
        {"an equals sign at the start, then a separator", "=;UID=dba", "UID=dba;PWD=;DBF=;CommLinks=;ServerName=;DBN="},
        {"an equals sign at the end of a value", "UID=dba=", "UID=dba=;PWD=;DBF=;CommLinks=;ServerName=;DBN="},
        {"an equals sign as the last byte after a key", "DBN=d;UID=", "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN=d"},
        {"a key cut before its equals sign", "DBN=d;UID", "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN=d"},
        {"a long key cut before its equals sign", "DBN=d;ServerName", "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN=d"},
        {"a long key cut inside", "DBN=d;ServerNa", "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN=d"},
        {"a separator as the last byte", "DBN=d;", "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN=d"},
        {"keys of each length as the last ones", "UID=u;CommLinks=c;ServerName=s",
         "UID=u;PWD=;DBF=;CommLinks=c;ServerName=s;DBN="},
        {"an empty value counts: a later one does not", "UID=;UID=late", "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN="},
    };
    for (const EdgeCase& c : cases) {
        for (size_t filler : {0, 150}) {
            std::string text = Filler(filler) + c.connectionString;
            SCOPED_TRACE(std::string(c.name) + ", behind " + std::to_string(filler) + " bytes: " + c.connectionString);
            EXPECT_EQ(UnloadConnectionFor(text), c.expected);
        }
    }
}

// ---- The unload connection string -------------------------------------------------

struct BuildCase {
    const char* name;
    const char* connectionString;
    const char* databasePath;
    const char* thisMachine;
    const char* pathMachine;
    const char* expected;
};

TEST_F(ConnectionStringTest, TheUnloadConnectionStringHasAFixedFormAndOrder) {
    const BuildCase cases[] = {
        {"an engine name drops CommLinks and ServerName",
         "ServerName=other;CommLinks=tcpip;DBN=books;ENG=srv;PWD=sql;UID=dba;DBF=C:\\b.db", "C:\\data\\books.db",
         kThisMachine, kThisMachine, "UID=dba;PWD=sql;DBF=C:\\b.db;ENG=srv;DBN=books"},
        {"an empty engine name counts as absent", "ENG=;CommLinks=tcpip;ServerName=srv;UID=dba", "C:\\data\\books.db",
         kThisMachine, kThisMachine, "UID=dba;PWD=;DBF=;CommLinks=tcpip;ServerName=srv;DBN="},
        {"other parameters never reach the result", "Start=dbeng9;AutoStop=YES;UID=dba;Debug=1;DBN=books",
         "C:\\data\\books.db", kThisMachine, kThisMachine, "UID=dba;PWD=;DBF=;CommLinks=;ServerName=;DBN=books"},
        {"another machine: DBF is the database path", "UID=dba;DBF=C:\\b.db;ENG=srv", "\\\\srv\\data\\books.db",
         kThisMachine, kOtherMachine, "UID=dba;PWD=;DBF=\\\\srv\\data\\books.db;ENG=srv;DBN="},
        {"another machine and no DBF of the caller's", "UID=dba;ENG=srv", "\\\\srv\\data\\books.db", kThisMachine,
         kOtherMachine, "UID=dba;PWD=;DBF=\\\\srv\\data\\books.db;ENG=srv;DBN="},
        {"this machine: the caller's DBF", "UID=dba;DBF=C:\\b.db;ENG=srv", "C:\\data\\books.db", kThisMachine,
         kThisMachine, "UID=dba;PWD=;DBF=C:\\b.db;ENG=srv;DBN="},
        {"the addresses compare regardless of letter case", "DBF=C:\\b.db", "\\\\SRV\\books.db", "srv.local",
         "SRV.Local", "UID=;PWD=;DBF=C:\\b.db;CommLinks=;ServerName=;DBN="},
        {"an empty connection string", "", "C:\\data\\books.db", kThisMachine, kThisMachine,
         "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN="},
        {"an empty connection string on another machine", "", "\\\\srv\\books.db", kThisMachine, kOtherMachine,
         "UID=;PWD=;DBF=\\\\srv\\books.db;CommLinks=;ServerName=;DBN="},
        {"a percent sign stays a plain character", "UID=%s%d;PWD=100%;DBN=%n", "C:\\data\\books.db", kThisMachine,
         kThisMachine, "UID=%s%d;PWD=100%;DBF=;CommLinks=;ServerName=;DBN=%n"},
        {"a percent sign in the database path too", "ENG=srv", "\\\\srv\\%s%n.db", kThisMachine, kOtherMachine,
         "UID=;PWD=;DBF=\\\\srv\\%s%n.db;ENG=srv;DBN="},
        {"a parenthesised group in the caller's DBF passes whole", "DBF=(a;b).db;ENG=srv", "\\\\srv\\books.db",
         kThisMachine, kThisMachine, "UID=;PWD=;DBF=(a;b).db;ENG=srv;DBN="},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        DBToolsScript::Reset();
        VemoStandIn::SetMachineIPAddress(c.thisMachine);
        VemoStandIn::SetPathMachineIPAddress(c.pathMachine);
        UnloadArguments arguments;
        arguments.connectionString = c.connectionString;
        arguments.databasePath = c.databasePath;
        Outcome outcome = Unload(arguments);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(UnloadConnectionString(outcome), c.expected);
    }
}

// A path from another machine becomes the DBF value. A ";" in it would end
// the value there and let the rest of the path add parameters of its own; a
// "(" without its ")" would make the tools read the parameters after it as
// part of the path, and a ")" without its "(" makes the whole text one they
// cannot read.
TEST_F(ConnectionStringTest, ADatabasePathThatTheToolsWouldReadOtherwiseIsRefusedBeforeAnyToolsCall) {
    const struct {
        const char* name;
        const char* databasePath;
        const char* reason;
    } cases[] = {
        {"a semicolon", "\\\\srv\\data;DBN=other\\books.db", kPathWithSemicolon},
        {"an opening parenthesis alone", "\\\\srv\\data (2004\\books.db", kPathWithUnpairedParenthesis},
        {"a closing parenthesis alone", "\\\\srv\\data 2004)\\books.db", kPathWithUnpairedParenthesis},
        {"a closing parenthesis before its opening one", "\\\\srv\\a)b(c.db", kPathWithUnpairedParenthesis},
        {"one pair and one more opening parenthesis", "\\\\srv\\a((b).db", kPathWithUnpairedParenthesis},
        {"one pair and one more closing parenthesis", "\\\\srv\\(a)b).db", kPathWithUnpairedParenthesis},
        {"a parenthesis at the very end", "\\\\srv\\books.db(", kPathWithUnpairedParenthesis},
        {"a semicolon and a parenthesis: the semicolon is named", "\\\\srv\\a(b;c.db", kPathWithSemicolon},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.databasePath);
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        VemoStandIn::SetPathMachineIPAddress(kOtherMachine);
        UnloadArguments arguments;
        arguments.connectionString = "UID=dba;PWD=sql;ENG=srv";
        arguments.databasePath = c.databasePath;

        ExpectRefusal(Unload(arguments), c.reason);
    }
}

TEST_F(ConnectionStringTest, ADatabasePathWithPairedParenthesesPassesWhole) {
    const char* const paths[] = {
        "\\\\srv\\data (2004)\\books.db",
        "\\\\srv\\a((b)c)(d).db",
        "\\\\srv\\().db",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        VemoStandIn::SetPathMachineIPAddress(kOtherMachine);
        UnloadArguments arguments;
        arguments.connectionString = "UID=dba;PWD=sql;ENG=srv";
        arguments.databasePath = path;

        Outcome outcome = Unload(arguments);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(UnloadConnectionString(outcome), std::string("UID=dba;PWD=sql;DBF=") + path + ";ENG=srv;DBN=");
        EXPECT_EQ(m_diagnostics.Records().size(), 0u);
    }
}

// On this machine the path is not passed: the caller's DBF stands.
TEST_F(ConnectionStringTest, ADatabasePathOnThisMachineIsNeverRefusedAndLeavesTheCallersDBF) {
    const char* const paths[] = {
        "C:\\data;DBN=other\\books.db",
        "C:\\data (2004\\books.db",
        "C:\\data 2004)\\books.db",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        DBToolsScript::Reset();
        UnloadArguments arguments;
        arguments.connectionString = "UID=dba;PWD=sql;DBF=C:\\data\\books.db;ENG=srv";
        arguments.databasePath = path;
        Outcome outcome = Unload(arguments);

        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(UnloadConnectionString(outcome), "UID=dba;PWD=sql;DBF=C:\\data\\books.db;ENG=srv;DBN=");
    }
}

// ---- Allocation failures --------------------------------------------------------------

// Every text is made before the tools are called, so a failed allocation
// refuses the unload before them and never hands them a text with a part
// missing.
TEST_F(ConnectionStringTest, EachFailedAllocationRefusesTheUnloadInEitherForm) {
    const BuildCase cases[] = {
        {"the form with ENG", "UID=dba;PWD=sql;ENG=srv;DBN=books", "C:\\data\\books.db", kThisMachine, kThisMachine,
         "UID=dba;PWD=sql;DBF=;ENG=srv;DBN=books"},
        {"the form with CommLinks", "UID=dba;PWD=sql;CommLinks=tcpip(host=srv;port=2638);ServerName=srv;DBN=books",
         "C:\\data\\books.db", kThisMachine, kThisMachine,
         "UID=dba;PWD=sql;DBF=;CommLinks=tcpip(host=srv;port=2638);ServerName=srv;DBN=books"},
        // A lost address would read as "" and keep the caller's DBF.
        {"another machine: DBF is the database path", "UID=dba;PWD=sql;DBF=C:\\data\\books.db;ENG=srv;DBN=books",
         "\\\\srv\\data\\books.db", kThisMachine, kOtherMachine,
         "UID=dba;PWD=sql;DBF=\\\\srv\\data\\books.db;ENG=srv;DBN=books"},
        {"an empty connection string on another machine", "", "\\\\srv\\books.db", kThisMachine, kOtherMachine,
         "UID=;PWD=;DBF=\\\\srv\\books.db;CommLinks=;ServerName=;DBN="},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        VemoStandIn::SetMachineIPAddress(c.thisMachine);
        VemoStandIn::SetPathMachineIPAddress(c.pathMachine);
        UnloadArguments arguments;
        arguments.connectionString = c.connectionString;
        arguments.databasePath = c.databasePath;
        SweptUnload swept = UnloadFailingEachAllocation(arguments, [] {});

        EXPECT_EQ(swept.outcome.code, 0);
        EXPECT_EQ(UnloadConnectionString(swept.outcome), c.expected);
        EXPECT_GE(swept.failedRounds, 10) << "seven keys, two addresses and the texts need memory";
    }
}

} // namespace
