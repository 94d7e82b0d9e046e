// UnloadTest.cpp - Karvel::UnloadPreSA10Database from the host's call to the
// status it gets, with every tools module in place.
#include "UnloadTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Testing;

const std::string kCallBackLine = "Sybase error during dbunload file update: ";
// The number after this is the last result that the worker got: DBUnload's own, or that of
// dbtool9a's init if that failed, or 0 if the worker never ran.
const std::string kReturnLine = "Error return value from DBUnload: ";
const std::string kMessageLine = "Message from DBUnload: ";

// What the stand-ins answer during one unload.
struct Script {
    short init = 0; // dbtool9.dll's DBToolsInit
    // Matters only when dbtool9's init fails: false stops the unload there, true lets it go on as
    // if the init had worked.
    bool verifyAnswer = false;
    short unloadInit = 0;
    short unload = 0;
    short fini = 0; // both DBToolsFini
    // A nonzero value makes the runner fail without running the worker, so dbtool9a is not
    // touched.
    long runnerFailure = 0;
    // Sent in this order during DBUnload; a null entry is allowed and stands for a callback with
    // no text. These are pointers, not copies, so the characters must outlive the script.
    std::vector<const char*> messages;

    // Each setter returns the object itself, so a table row can chain them on a temporary and copy
    // the result within the same expression.
    Script& Init(short result) {
        init = result;
        return *this;
    }
    Script& Verify(bool answer) {
        verifyAnswer = answer;
        return *this;
    }
    Script& UnloadInit(short result) {
        unloadInit = result;
        return *this;
    }
    Script& Unload(short result) {
        unload = result;
        return *this;
    }
    Script& Fini(short result) {
        fini = result;
        return *this;
    }
    Script& RunnerFailure(long answer) {
        runnerFailure = answer;
        return *this;
    }
    // Unlike the other setters this one adds: calling it three times scripts three messages.
    Script& Message(const char* message) {
        messages.push_back(message);
        return *this;
    }

    // Sets every result, including those left at 0, but only appends the messages. A test that
    // applies scripts in a loop has to reset DBToolsScript before each one, or the messages pile
    // up.
    void Apply() const {
        DBToolsScript::SetResult(Entry::Init, init);
        DBToolsScript::SetResult(Entry::UnloadInit, unloadInit);
        DBToolsScript::SetResult(Entry::Unload, unload);
        DBToolsScript::SetResult(Entry::Fini, fini);
        DBToolsScript::SetResult(Entry::UnloadFini, fini);
        VemoStandIn::SetVerifyAnswer(verifyAnswer);
        VemoStandIn::SetRunnerFailure(runnerFailure);
        for (const char* message : messages)
            DBToolsScript::AddUnloadMessage(message);
    }
};

// The record's pointers sit at offsets such as 10, 14 and 18, not all aligned for them, so the
// bytes are copied out rather than read through a cast pointer. The caller must know that offset
// plus size stays within the record.
template <typename T>
T ReadAt(const unsigned char* record, int offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// ---- Outcomes ---------------------------------------------------------------------------

struct OutcomeCase {
    const char* name;
    Script script;
    long code;
    // An empty string is not the same as null here: the attribute must then be present, with empty
    // text.
    const char* attribute; // null: no attribute at all
    std::vector<Entry> calls;
    std::vector<std::string> logLines;
    // The check is reported only when it fails, so this is 1 in the cases where dbtool9's init
    // answers nonzero and 0 in the others.
    size_t initChecks; // reports of "ret == EXIT_OKAY"
};

// Two brackets nest, dbtool9 outside and dbtool9a inside, and each closes only if it was entered.
// The exception is a failed dbtool9 init that Verify lets pass: with Init(6) and Verify(true) all
// five calls are made, the outer Fini included, and the status is 0 if DBUnload succeeds.
TEST_F(UnloadTest, EachOutcomeGivesItsStatusLogLinesAndToolsCalls) {
    const std::vector<Entry> all = {Entry::Init, Entry::UnloadInit, Entry::Unload, Entry::UnloadFini, Entry::Fini};
    // When dbtool9a's init fails there is no DBUnload and no Fini for dbtool9a, but the outer
    // bracket still closes.
    const std::vector<Entry> noUnload = {Entry::Init, Entry::UnloadInit, Entry::Fini};
    // When the runner fails, the outer bracket has already opened, so it closes again with nothing
    // between.
    const std::vector<Entry> noWorker = {Entry::Init, Entry::Fini};
    const OutcomeCase cases[] = {
        {"success", Script(), 0, nullptr, all, {}, 0},
        {"success after a message", Script().Message("note"), 0, nullptr, all, {kCallBackLine + "note"}, 0},
        {"the answers of DBToolsFini are not examined", Script().Fini(9), 0, nullptr, all, {}, 0},
        {"DBUnload fails after several messages",
         Script().Message("first").Message("second").Message("third").Unload(7),
         -14301,
         "third",
         all,
         {kCallBackLine + "first", kCallBackLine + "second", kCallBackLine + "third", kReturnLine + "7",
          kMessageLine + "third"},
         0},
        {"DBUnload fails without a message", Script().Unload(3), -14301, "", all, {kReturnLine + "3", kMessageLine}, 0},
        {"DBUnload answers 0xFFFF", Script().Unload(-1), -14301, "", all, {kReturnLine + "-1", kMessageLine}, 0},
        {"a null message is ignored",
         Script().Message("kept").Message(nullptr).Unload(4),
         -14301,
         "kept",
         all,
         {kCallBackLine + "kept", kReturnLine + "4", kMessageLine + "kept"},
         0},
        {"an empty message replaces the one before",
         Script().Message("old").Message("").Unload(4),
         -14301,
         "",
         all,
         {kCallBackLine + "old", kCallBackLine, kReturnLine + "4", kMessageLine},
         0},
        {"DBToolsInit of dbtool9a fails",
         Script().UnloadInit(5),
         -14301,
         "",
         noUnload,
         {kReturnLine + "5", kMessageLine},
         0},
        {"the runner fails on its own",
         Script().RunnerFailure(-3),
         -14301,
         "",
         noWorker,
         {kReturnLine + "0", kMessageLine},
         0},
        {"DBToolsInit of dbtool9 fails and Verify answers false",
         Script().Init(6),
         -14301,
         nullptr,
         {Entry::Init},
         {},
         1},
        {"DBToolsInit of dbtool9 fails and Verify answers true", Script().Init(6).Verify(true), 0, nullptr, all, {}, 1},
        {"DBToolsInit of dbtool9 fails, Verify answers true and DBUnload fails",
         Script().Init(6).Verify(true).Message("late").Unload(2),
         -14301,
         "late",
         all,
         {kCallBackLine + "late", kReturnLine + "2", kMessageLine + "late"},
         1},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        c.script.Apply();

        Outcome outcome = Unload();
        // The Verify answer and the runner's failure are not part of the tools script, so they are
        // cleared here, before a failed ASSERT can leave the loop. The reset takes the machine
        // addresses with it; both are set to the same machine again for the next case.
        Testing::ResetStandIn();
        VemoStandIn::SetMachineIPAddress(kThisMachine);
        VemoStandIn::SetPathMachineIPAddress(kThisMachine);

        EXPECT_EQ(outcome.code, c.code);
        // Every failure shows the host the same general text; the tools' own words travel only in
        // the attribute.
        EXPECT_EQ(outcome.message, c.code == 0 ? "" : kSupportMessage);
        if (c.attribute == nullptr) {
            // The streamed name is evaluated only when the check fails, and then there is an
            // attribute 0 to read.
            EXPECT_EQ(outcome.attributes.size(), 0u) << "attribute " << outcome.attributes[0].name;
        } else {
            ASSERT_EQ(outcome.attributes.size(), 1u);
            EXPECT_EQ(outcome.attributes[0].name, kExtendedError);
            EXPECT_TRUE(outcome.attributes[0].isText);
            EXPECT_EQ(outcome.attributes[0].value, c.attribute);
        }
        EXPECT_EQ(ToolsCalls(), c.calls);
        // Compared as a whole, so a surplus line or a changed order fails as well as a missing
        // one.
        EXPECT_EQ(LogLines(), c.logLines);

        auto checks = Diagnostics(DiagnosticKind::Verify);
        ASSERT_EQ(checks.size(), c.initChecks);
        for (const Testing::RecordedDiagnostic& check : checks) {
            EXPECT_EQ(check.message, "ret == EXIT_OKAY");
            EXPECT_EQ(check.function, kUnloadFunction);
            EXPECT_EQ(check.signature, kUnloadSignature);
            EXPECT_EQ(check.file, kSourceFile);
        }

        // dbtool9a is loaded once when the worker runs, and never left loaded.
        long loads = DBToolsScript::CountCalls(Entry::UnloadInit) > 0 ? 1 : 0;
        EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), loads);
        EXPECT_EQ(DBToolsScript::GetUnloadModuleUnloads(), loads);
        // A null handle means that the module is no longer in the process, which balanced counters
        // alone would not show.
        EXPECT_EQ(GetModuleHandleA(DB_UNLOAD_TOOLS_MODULE), nullptr);
    }
}

TEST_F(UnloadTest, EveryDiagnosticCarriesItsFunctionsContext) {
    // This script brings out every kind of record the unload makes in a single call: the failed
    // init check, the callback's line, then the result line and the message line.
    Script().Init(6).Verify(true).Message("late").Unload(2).Apply();
    Unload();

    const std::vector<Testing::RecordedDiagnostic> records = m_diagnostics.Records();
    // The loop indexes the table of four by record, so a different count has to stop the test
    // first.
    ASSERT_EQ(records.size(), 4u);
    const struct {
        DiagnosticKind kind;
        const char* function;
        const char* signature;
    } expected[] = {
        {DiagnosticKind::Verify, kUnloadFunction, kUnloadSignature},
        {DiagnosticKind::Log, kCallBackFunction, kCallBackSignature},
        {DiagnosticKind::Log, kUnloadFunction, kUnloadSignature},
        {DiagnosticKind::Log, kUnloadFunction, kUnloadSignature},
    };
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].message);
        EXPECT_EQ(records[i].kind, expected[i].kind);
        EXPECT_EQ(records[i].function, expected[i].function);
        EXPECT_EQ(records[i].signature, expected[i].signature);
        EXPECT_EQ(records[i].file, kSourceFile);
        EXPECT_GT(records[i].line, 0);
        // Level and event type are checked for log lines only; the Verify record is not held to
        // them.
        if (records[i].kind == DiagnosticKind::Log) {
            EXPECT_EQ(records[i].level, 4);
            EXPECT_EQ(records[i].eventType, 5);
        }
    }
}

// ---- Messages ----------------------------------------------------------------------------

// Letters that change from one character to the next, so that a cut shows
// where it happened.
std::string MessageOfLength(size_t length) {
    std::string message;
    // In a message of 1024 characters the last one kept, at index 1022, is 'i' (1022 % 26 is 8)
    // and the one dropped is 'j', so a cut one place off is seen.
    for (size_t i = 0; i < length; ++i)
        message += static_cast<char>('a' + i % 26);
    return message;
}

// The lengths stand on both sides of the limit: 1023 passes whole and 1024 loses its last
// character. The cut must show alike in the status, the callback's line and the message line,
// since all three are to give the same text.
TEST_F(UnloadTest, AMessageIsKeptUpTo1023Characters) {
    const struct {
        size_t length;
        size_t kept;
    } cases[] = {{1022, 1022}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
    for (const auto& c : cases) {
        SCOPED_TRACE("a message of " + std::to_string(c.length) + " characters");
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        // Kept in a variable until after the unload, because the script holds only a pointer to
        // the characters.
        const std::string message = MessageOfLength(c.length);
        const std::string kept = message.substr(0, c.kept);
        Script().Message(message.c_str()).Unload(1).Apply();

        Outcome outcome = Unload();

        EXPECT_EQ(outcome.ExtendedError().size(), c.kept);
        EXPECT_EQ(outcome.ExtendedError(), kept);
        EXPECT_EQ(LogLines(), (std::vector<std::string>{kCallBackLine + kept, kReturnLine + "1", kMessageLine + kept}));
    }
}

// The error state is process-wide: a later call must see none of it.
TEST_F(UnloadTest, NothingOfOneUnloadReachesTheNext) {
    const struct {
        const char* name;
        Script first;
    } cases[] = {
        {"after a failed unload", Script().Message("stale").Unload(9)},
        {"after a successful unload with a message", Script().Message("stale")},
        {"after a stop at dbtool9's DBToolsInit", Script().Message("stale").Init(6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBToolsScript::Reset();
        c.first.Apply();
        Unload();
        VemoStandIn::SetVerifyAnswer(false);

        // The second call's worker never runs, so all it reports is what the
        // call itself set up.
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        // With the runner failing there is no callback and no tools result, yet the call still
        // reports both values, which makes it a direct view of their starting state.
        Script().RunnerFailure(-2).Apply();
        Outcome outcome = Unload();
        VemoStandIn::SetRunnerFailure(0);

        EXPECT_EQ(outcome.code, -14301);
        EXPECT_EQ(outcome.ExtendedError(), "");
        EXPECT_EQ(LogLines(), (std::vector<std::string>{kReturnLine + "0", kMessageLine}));
        EXPECT_EQ(ToolsCalls(), (std::vector<Entry>{Entry::Init, Entry::Fini}));
    }
}

// ---- Allocation failures -------------------------------------------------------------------

TEST_F(UnloadTest, EachFailedAllocationRefusesTheUnloadBeforeTheTools) {
    const std::vector<Entry> all = {Entry::Init, Entry::UnloadInit, Entry::Unload, Entry::UnloadFini, Entry::Fini};
    const struct {
        const char* name;
        Script script;
        std::string reloadDirectory;
        // The expected script path keeps both backslashes when the directory already ends in one;
        // nothing is trimmed.
        const char* reloadScript;
        // Expected of the sweep's outcome once no allocation fails any more, to show that the
        // earlier failures left nothing behind.
        long code;
        const char* attribute; // null: no attribute at all
    } cases[] = {
        {"success", Script(), "C:\\out", "C:\\out\\reload.sql", 0, nullptr},
        {"success with a reload directory that ends in a backslash", Script(), "C:\\out\\", "C:\\out\\\\reload.sql", 0,
         nullptr},
        {"the tools fail after two messages", Script().Message("first").Message("second").Unload(7), "C:\\out",
         "C:\\out\\reload.sql", -14301, "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnloadArguments arguments;
        arguments.reloadDirectory = c.reloadDirectory;
        // The script is handed over as a function instead of being applied here, so that the sweep
        // decides when the answers are set.
        SweptUnload swept = UnloadFailingEachAllocation(arguments, [&] { c.script.Apply(); });

        EXPECT_EQ(swept.outcome.code, c.code);
        if (c.attribute == nullptr)
            EXPECT_EQ(swept.outcome.attributes.size(), 0u);
        else
            ExpectUnloadFailure(swept.outcome, c.attribute);
        EXPECT_EQ(swept.outcome.toolsCalls, all);
        // The file name is optional, since a call that never reached DBUnload has none; the
        // substitute text makes that case readable in a failure.
        EXPECT_EQ(swept.outcome.unload.reloadFileName.value_or("<none>"), c.reloadScript);
        EXPECT_GE(swept.failedRounds, 10) << "seven keys, their values, two addresses and the texts need memory";
    }
}

// ---- The password --------------------------------------------------------------------------

// Log lines go to a file of this test program's own while it lives, as the
// host's VEMO_LOG_FILE would send them; its text is read before it goes.
class CapturedLogFile {
public:
    // Names the file after the test program, for example "<program>.password.log", so that it lies
    // beside the program and different captures stay apart. Any file left by an earlier run is
    // removed before logging is pointed at it; otherwise its old lines could be taken for new
    // ones.
    explicit CapturedLogFile(const std::string& name) {
        char program[4096];
        DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
        m_path = std::string(program, length) + "." + name + ".log";
        std::remove(m_path.c_str());
        VemoStandIn::SetLogFile(m_path.c_str());
    }
    ~CapturedLogFile() {
        // Logging is turned away from the file before the file is removed, so no later line can
        // create it again.
        VemoStandIn::SetLogFile(nullptr);
        std::remove(m_path.c_str());
    }
    // A copy's destructor would end the capture and delete the file while the first object was
    // still using it.
    CapturedLogFile(const CapturedLogFile&) = delete;
    CapturedLogFile& operator=(const CapturedLogFile&) = delete;

    // Reads the bytes unchanged; a file that was never written gives an empty string. It has to be
    // called while the object lives, because the destructor deletes the file.
    std::string Text() const {
        std::ifstream file(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};

TEST_F(UnloadTest, ThePasswordReachesTheToolsAndNothingElse) {
    // The connection strings and messages below spell this value out again. If one is changed
    // without the other, the searches for it find nothing and pass for the wrong reason.
    const std::string password = "Pw-7q!Zk-unseen";
    const char* const connection = "UID=dba;PWD=Pw-7q!Zk-unseen;ENG=srv";
    const struct {
        const char* name;
        Script script;
        const char* connectionString;
        const char* pathMachine;
        const char* databasePath;
        // True when the script lets the call get as far as DBUnload, the only point at which a
        // connection string is recorded to search.
        bool reachesTools;
        // Last and with a default, so that only the row testing an empty directory has to give it.
        const char* reloadDirectory = "C:\\out";
    } cases[] = {
        {"success", Script(), connection, kThisMachine, "C:\\b.db", true},
        {"DBUnload fails", Script().Message("no access").Unload(3), connection, kThisMachine, "C:\\b.db", true},
        {"dbtool9a's DBToolsInit fails", Script().UnloadInit(3), connection, kThisMachine, "C:\\b.db", false},
        {"the runner fails", Script().RunnerFailure(-3), connection, kThisMachine, "C:\\b.db", false},
        {"dbtool9's DBToolsInit fails", Script().Init(3), connection, kThisMachine, "C:\\b.db", false},
        {"dbtool9's DBToolsInit fails and Verify answers true", Script().Init(3).Verify(true).Unload(1), connection,
         kThisMachine, "C:\\b.db", true},
        {"an unclosed parenthesis in another value", Script(), "UID=(dba;PWD=Pw-7q!Zk-unseen;ENG=srv", kThisMachine,
         "C:\\b.db", true},
        {"a refused database path", Script(), connection, kOtherMachine, "\\\\s\\a;b.db", false},
        {"a refused empty reload directory", Script(), connection, kThisMachine, "C:\\b.db", false, ""},
        // The tools may echo what they were given in their messages.
        {"DBUnload echoes its connection string and fails",
         Script().Message("cannot connect: UID=dba;PWD=Pw-7q!Zk-unseen;DBF=;ENG=srv;DBN=").Unload(3), connection,
         kThisMachine, "C:\\b.db", true},
        {"DBUnload echoes the password in a message and succeeds", Script().Message("using Pw-7q!Zk-unseen"),
         connection, kThisMachine, "C:\\b.db", true},
        {"DBUnload echoes a DBF value that holds the password after a space",
         Script().Message("Cannot open the database file: \"C:\\d\\ledger.db PWD=Pw-7q!Zk-unseen\"").Unload(4),
         "UID=dba;DBF=C:\\d\\ledger.db PWD=Pw-7q!Zk-unseen", kThisMachine, "C:\\b.db", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        c.script.Apply();
        VemoStandIn::SetPathMachineIPAddress(c.pathMachine);
        UnloadArguments arguments;
        arguments.connectionString = c.connectionString;
        arguments.databasePath = c.databasePath;
        arguments.reloadDirectory = c.reloadDirectory;

        // Both results live outside the block because its end deletes the log file, while the
        // checks come after.
        std::string logged;
        Outcome outcome;
        {
            CapturedLogFile log("password");
            outcome = Unload(arguments);
            logged = log.Text();
        }
        Testing::ResetStandIn();
        VemoStandIn::SetMachineIPAddress(kThisMachine);
        VemoStandIn::SetPathMachineIPAddress(kThisMachine);

        if (c.reachesTools) {
            // The surrounding semicolons prove that the password arrived whole and as the PWD
            // value, not merely as part of another one. This side of the test matters too: a call
            // that lost the password would pass every check below.
            EXPECT_NE(UnloadConnectionString(outcome).find(";PWD=" + password + ";"), std::string::npos)
                << UnloadConnectionString(outcome);
        }
        EXPECT_EQ(outcome.message.find(password), std::string::npos) << outcome.message;
        EXPECT_EQ(outcome.ExtendedError().find(password), std::string::npos) << outcome.ExtendedError();
        for (const Testing::RecordedDiagnostic& d : m_diagnostics.Records()) {
            // All text fields are joined, so the password is looked for in the context of a record
            // as well as in its message.
            EXPECT_EQ((d.message + d.function + d.signature + d.file).find(password), std::string::npos) << d.message;
            // The file is the one the lines went to.
            EXPECT_NE(logged.find(d.message), std::string::npos) << d.message;
        }
        // Searches the raw file as well, since what is written there could differ from what the
        // recorder was given.
        EXPECT_EQ(logged.find(password), std::string::npos) << logged;
    }
}

// The password that the tools got is masked in the copy of their message
// where the message shows it, and the copy keeps the message's own first
// characters: it is cut first, and a piece of the password that the cut
// leaves is masked as the password would be. Where the tools cut a text
// short in its middle ("..."), the pieces on either side are masked too.
TEST_F(UnloadTest, ThePasswordIsMaskedWhereTheToolsMessageShowsIt) {
    const std::string dots(1020, '.');
    const std::string letters(1020, 'x');
    // With "secret" and "xyz", 1024 characters: one more than the room.
    const std::string shorterFiller(1015, '.');
    const struct {
        const char* name;
        std::string connectionString;
        std::string message;
        std::string kept;
    } cases[] = {
        {"a value", "UID=dba;PWD=secret;ENG=srv", "login PWD=secret refused", "login PWD=**** refused"},
        {"twice, as words", "UID=dba;PWD=secret;ENG=srv", "secret, secret", "****, ****"},
        {"the whole message", "UID=dba;PWD=secret;ENG=srv", "secret", "****"},
        {"inside a longer word it stays", "UID=dba;PWD=secret;ENG=srv", "secretsecret", "secretsecret"},
        {"a part of the password stays", "UID=dba;PWD=secret;ENG=srv", "secre and ecret", "secre and ecret"},
        {"in another letter case it stays", "UID=dba;PWD=secret;ENG=srv", "SECRET", "SECRET"},
        {"the old engine's default, in a file name", "UID=dba;PWD=sql;ENG=srv",
         "Cannot open C:\\m\\reload.sql for writing", "Cannot open C:\\m\\reload.sql for writing"},
        {"a short password as a value", "UID=dba;PWD=sql;ENG=srv", "login uid=dba;pwd=sql refused",
         "login uid=dba;pwd=**** refused"},
        {"a one-letter password", "UID=dba;PWD=a;ENG=srv", "Unable to start database server",
         "Unable to start database server"},
        {"a password with a percent sign", "UID=dba;PWD=100%s;ENG=srv", "PWD=100%s%d", "PWD=****%d"},
        {"a password with \";\" and \"*\"", "UID=dba;PWD=(pa;ss*);ENG=srv", "login PWD=(pa;ss*) refused",
         "login PWD=**** refused"},
        {"a password that the mask would make up again", "UID=dba;PWD=**a*;ENG=srv", "x **a*a* y", "****"},
        {"the value read after a space inside the DBF value", "UID=dba;DBF=C:\\d\\ledger.db PWD=secret",
         "Cannot open \"C:\\d\\ledger.db PWD=secret\"", "Cannot open \"C:\\d\\ledger.db PWD=****\""},
        {"an empty password masks nothing", "UID=dba;PWD=;ENG=srv", "PWD= and ****", "PWD= and ****"},
        {"no password masks nothing", "UID=dba;ENG=srv", "PWD=secret", "PWD=secret"},
        {"the start of the password before a cut", "UID=dba;PWD=secret;ENG=srv", "open \"C:\\sec...ger.db\"",
         "open \"C:\\***...ger.db\""},
        {"the end of the password after a cut", "UID=dba;PWD=secret;ENG=srv", "open \"C:\\d...cret\\x.db\"",
         "open \"C:\\d...****\\x.db\""},
        {"pieces around a cut through the password", "UID=dba;PWD=secret;ENG=srv", "C:\\se...et\\x", "C:\\**...**\\x"},
        {"a piece at the end of the room", "UID=dba;PWD=secret;ENG=srv", dots + "secret", dots + "***"},
        {"a piece inside a longer word at the end of the room", "UID=dba;PWD=secret;ENG=srv", letters + "secret",
         letters + "sec"},
        {"after the room", "UID=dba;PWD=secret;ENG=srv", dots + "abcsecret", dots + "abc"},
        {"a value cut at the end of the room", "UID=dba;PWD=secret;ENG=srv", shorterFiller + "PWD=secret",
         shorterFiller + "PWD=****"},
        {"masked after the cut, which keeps its place", "UID=dba;PWD=secret;ENG=srv", "secret" + shorterFiller + "xyz",
         "****" + shorterFiller + "xy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        Script().Message(c.message.c_str()).Unload(5).Apply();
        UnloadArguments arguments;
        arguments.connectionString = c.connectionString;

        ExpectUnloadFailure(Unload(arguments), c.kept);
        EXPECT_EQ(LogLines(),
                  (std::vector<std::string>{kCallBackLine + c.kept, kReturnLine + "5", kMessageLine + c.kept}));
    }
}

// The tools themselves echo the database file they could not open, which
// holds the password when the host wrote a space where a ";" belongs.
TEST_F(UnloadTest, ThePasswordInADatabaseFileThatTheToolsEchoIsMasked) {
    // From here the tools compose their own message instead of sending a scripted one, so the test
    // cannot know its full wording and compares only the end.
    DBToolsScript::UseEngine();
    UnloadArguments arguments;
    arguments.connectionString = "UID=dba;DBF=C:\\nowhere\\ledger.db PWD=Pw-7q!Zk-unseen";
    std::string logged;
    Outcome outcome;
    {
        CapturedLogFile log("echo");
        outcome = Unload(arguments);
        logged = log.Text();
    }

    // The missing ";" makes the value count twice: it is found as PWD, and it also stays inside
    // the DBF value, which is the part that the tools echo.
    EXPECT_EQ(UnloadConnectionString(outcome),
              "UID=dba;PWD=Pw-7q!Zk-unseen;DBF=C:\\nowhere\\ledger.db PWD=Pw-7q!Zk-unseen;"
              "CommLinks=;ServerName=;DBN=");
    const std::string echo = "\"C:\\nowhere\\ledger.db PWD=****\"";
    EXPECT_EQ(outcome.code, -14301);
    // Without this, a shorter message would make the subtraction below wrap around, and substr
    // would throw instead of giving a readable failure.
    ASSERT_GE(outcome.ExtendedError().size(), echo.size()) << outcome.ExtendedError();
    EXPECT_EQ(outcome.ExtendedError().substr(outcome.ExtendedError().size() - echo.size()), echo)
        << outcome.ExtendedError();
    std::vector<std::string> lines = LogLines();
    // The middle line carries the tools' result, which is not compared; the first and last must
    // repeat the masked message of the status.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], kCallBackLine + outcome.ExtendedError());
    EXPECT_EQ(lines[2], kMessageLine + outcome.ExtendedError());
    EXPECT_EQ(logged.find("Pw-7q!Zk-unseen"), std::string::npos) << logged;
    // Finding the masked echo shows that the message did reach the file, so the absence of the
    // password just above means something.
    EXPECT_NE(logged.find(echo), std::string::npos) << logged;
}

// ---- The records ----------------------------------------------------------------------------

TEST_F(UnloadTest, TheUnloadRecordHoldsItsSevenFieldsAndZeroElsewhere) {
    UnloadArguments arguments;
    arguments.connectionString = "UID=dba;PWD=sql;ENG=srv;DBN=books";
    // This object keeps the host's strings alive after the call, so that their addresses can be
    // compared with the pointers in the record.
    Testing::HostUnload unload(arguments);
    Outcome outcome = unload.Run();

    ASSERT_TRUE(outcome.unloadReached);
    const std::vector<unsigned char>& record = outcome.unload.bytes;
    // The offsets below go up to 121, so the size has to be right before any of them is read.
    ASSERT_EQ(record.size(), 122u);

    EXPECT_EQ(ReadAt<uint16_t>(record.data(), 0), 9022);
    // The string is rebuilt, not passed through: the host gave no DBF, yet an empty one stands
    // between PWD and ENG.
    EXPECT_EQ(outcome.unload.connectionString, "UID=dba;PWD=sql;DBF=;ENG=srv;DBN=books");
    // Compares addresses, not text: the tools must get the host's own buffer for the unload
    // directory, not a copy.
    EXPECT_EQ(ReadAt<const char*>(record.data(), 10), unload.UnloadDirectory().GetData())
        << "not the caller's own characters";
    EXPECT_EQ(outcome.unload.unloadDirectory, "C:\\unload");
    EXPECT_EQ(outcome.unload.reloadFileName, "C:\\out\\reload.sql");
    EXPECT_NE(ReadAt<const void*>(record.data(), 18), nullptr) << "no message callback";
    EXPECT_EQ(record[36], 0x84);
    EXPECT_EQ(ReadAt<uint16_t>(record.data(), 78), 0x0004);

    // Everything else, the pointer at 6 included, is zero.
    auto named = [](int offset) {
        // Bytes that belong to a field: the number and the connection string's pointer up to 5,
        // three pointers from 10 to 21, the flag byte at 36 and the two bytes of the value at 78.
        // A new field in the record has to be added here, or the loop reports it as a stray byte.
        return offset < 6 || (offset >= 10 && offset < 22) || offset == 36 || offset == 78 || offset == 79;
    };
    for (int offset = 0; offset < 122; ++offset) {
        if (named(offset))
            continue;
        EXPECT_EQ(record[offset], 0) << "byte " << offset;
    }
}

TEST_F(UnloadTest, TheReloadScriptIsTheDirectoryFollowedByBackslashReloadSql) {
    // Comes to 5000 characters, so the script's path has 5011 with "\reload.sql"; a name built in
    // a buffer of ordinary path length would be cut or overrun.
    const std::string longDirectory = "C:\\" + std::string(4997, 'd');
    const struct {
        std::string directory;
        std::string script;
    } cases[] = {
        {"C:\\out", "C:\\out\\reload.sql"},
        {"C", "C\\reload.sql"},
        {"C:\\out\\", "C:\\out\\\\reload.sql"},
        {longDirectory, longDirectory + "\\reload.sql"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("a directory of " + std::to_string(c.directory.size()) + " characters");
        DBToolsScript::Reset();
        UnloadArguments arguments;
        arguments.reloadDirectory = c.directory;
        EXPECT_EQ(Unload(arguments).code, 0);
        int unload = FindCall(Entry::Unload);
        ASSERT_GE(unload, 0);
        // Offset 14 of the unload record holds the pointer to the reload script's name.
        const char* script = DBToolsScript::GetCallText(unload, 14);
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(std::strlen(script), c.script.size());
        EXPECT_EQ(std::string(script), c.script);
    }
}

// An empty directory would make the script "\reload.sql": the root of
// whichever drive is current when the tools run. It is refused before
// anything else is looked at.
TEST_F(UnloadTest, AnEmptyReloadDirectoryIsRefusedBeforeAnyToolsCall) {
    // The last row has two faults at once, a bad database path as well as the empty directory.
    // Since the refusal must name the directory, that row fixes the order of the two checks.
    const struct {
        const char* name;
        const char* pathMachine;
        const char* databasePath;
        Script script;
    } cases[] = {
        {"with every other argument as it should be", kThisMachine, "C:\\data\\books.db", Script()},
        {"with tools that would fail", kThisMachine, "C:\\data\\books.db", Script().Message("late").Unload(2)},
        {"with a database path that is refused too", kOtherMachine, "\\\\srv\\a;b(.db", Script()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        c.script.Apply();
        // Makes the database path count as lying on another machine in the last row, which is what
        // gets that path refused there.
        VemoStandIn::SetPathMachineIPAddress(c.pathMachine);
        UnloadArguments arguments;
        arguments.reloadDirectory = "";
        arguments.databasePath = c.databasePath;

        ExpectRefusal(Unload(arguments), kEmptyReloadDirectory);
    }
}

TEST_F(UnloadTest, BothBracketsShareOneZeroedToolsRecordAndNest) {
    Unload();

    // The numbers used below are places in this list: 0 and 4 are the outer bracket, 1 and 3 the
    // inner one, 2 is DBUnload. Any other sequence must end the test here.
    ASSERT_EQ(ToolsCalls(),
              (std::vector<Entry>{Entry::Init, Entry::UnloadInit, Entry::Unload, Entry::UnloadFini, Entry::Fini}));
    const DBToolsScript::Call init = DBToolsScript::GetCall(0);
    ASSERT_EQ(init.recordSize, 4);
    EXPECT_EQ(ReadAt<uint32_t>(init.recordBytes, 0), 0u) << "the tools record is not zeroed";
    // Compares the address of the record, not its contents: both inits and both Finis must be
    // given the very same one.
    for (int i : {1, 3, 4}) {
        SCOPED_TRACE(DBToolsScript::EntryName(DBToolsScript::GetCall(i).entry));
        EXPECT_EQ(DBToolsScript::GetCall(i).record, init.record);
    }
    // DBUnload works on a record of its own, so the shared one is never passed in its place.
    EXPECT_NE(DBToolsScript::GetCall(2).record, init.record);
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 1);
    EXPECT_EQ(DBToolsScript::GetUnloadModuleUnloads(), 1);
}

} // namespace
