// ReportTest.cpp - what the program tells of a call: the diagnostics it
// shows, the cause of a failure, the lines of text and the JSON.
#include "Report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using KarvelHost::CallStatus;
using KarvelHost::Diagnostic;
using KarvelHost::Outcome;
using KarvelHost::StatusAttribute;
using VemoStandIn::DiagnosticKind;

// Fills the fields by position, so the order here must follow the struct. Only the kind, the
// failed flag and the message vary; the level follows from the kind, 4 for a log and 0 for the
// rest. The expected lines and JSON below repeat these fixed values, such as src\karvel(212) and
// event 4, and change with them.
Diagnostic Made(DiagnosticKind kind, bool failed, const std::string& message) {
    return {kind,
            kind == DiagnosticKind::Log ? 4 : 0,
            4,
            "src\\karvel",
            212,
            "ErrorCallBack",
            "short __stdcall ErrorCallBack(char *)",
            message,
            failed,
            0};
}

const Diagnostic kLog = Made(DiagnosticKind::Log, false, "Sybase error during dbunload file update: disk full\n");
const Diagnostic kCleanUp = Made(DiagnosticKind::Log, false,
                                 "Sybase error during dbunload file update: Removed what an unload that was "
                                 "stopped had left: 2 files");
const Diagnostic kHeld = Made(DiagnosticKind::Assert, false, "DBTools init error: 0");
const Diagnostic kFailedAssert = Made(DiagnosticKind::Assert, true, "DBTools init error: 100");
const Diagnostic kFailedCheck = Made(DiagnosticKind::Verify, true, "ret == EXIT_OKAY");
// What a failed unload logs last.
const Diagnostic kResult = Made(DiagnosticKind::Log, false, "Error return value from DBUnload: 7");
const Diagnostic kNoResult = Made(DiagnosticKind::Log, false, "Error return value from DBUnload: 0");
const Diagnostic kMessage = Made(DiagnosticKind::Log, false, "Message from DBUnload: disk full");

// Sets isText, which Number leaves at its default. FailureCause has to tell the two apart even
// when the attribute's name is the same.
StatusAttribute Text(const char* name, const char* text) {
    StatusAttribute attribute;
    attribute.name = name;
    attribute.isText = true;
    attribute.text = text;
    return attribute;
}

StatusAttribute Number(const char* name, short number) {
    StatusAttribute attribute;
    attribute.name = name;
    attribute.number = number;
    return attribute;
}

// Null and an empty string are different cases: null leaves the attribute out altogether, while ""
// adds it with no text. Only in the second may the problem with the tools become the cause.
CallStatus UnloadFailure(const char* extendedError) {
    CallStatus status;
    status.code = -14301;
    status.message = "An error occurred while updating the file to this version.";
    if (extendedError != nullptr)
        status.attributes.push_back(Text("KarvelExtendedErrorString", extendedError));
    return status;
}

// Carries the tools' answer as a number in an attribute, where a failed unload has it in a logged
// message. Both ways must lead to the same wording, "the database tools answered 4" here.
CallStatus RenameFailure() {
    CallStatus status;
    status.code = -6082;
    status.message = "The operation to rename the tlg file failed.";
    status.attributes.push_back(Number("DMExtendedError", 4));
    return status;
}

// The other builders leave returned at its default, which the tests below read as a status that
// did come back; only this one clears it.
CallStatus NoStatus() {
    CallStatus status;
    status.returned = false;
    return status;
}

TEST(Diagnostics, HeldAssertionsAndWhereEachWasMadeShowOnlyWhenVerbose) {
    struct Case {
        Diagnostic diagnostic;
        bool verbose;
        const char* line; // null: not shown
    };
    const Case cases[] = {
        {kLog, false, "karvel: tools: disk full"},
        {kCleanUp, false, "karvel: tools: Removed what an unload that was stopped had left: 2 files"},
        {kCleanUp, true,
         "karvel: log src\\karvel(212) ErrorCallBack [level 4, event 4]: Sybase error during dbunload file update: "
         "Removed what an unload that was stopped had left: 2 files"},
        // Only the tools' messages lose the library's words.
        {Made(DiagnosticKind::Log, false, "Unload refused: The reload directory is empty."), false,
         "karvel: log: Unload refused: The reload directory is empty."},
        {kLog, true,
         "karvel: log src\\karvel(212) ErrorCallBack [level 4, event 4]: Sybase error during dbunload file update: "
         "disk full"},
        {kHeld, false, nullptr},
        {kHeld, true,
         "karvel: assertion held src\\karvel(212) ErrorCallBack [level 0, event 4]: DBTools init error: 0"},
        {kFailedAssert, false, "karvel: assertion failed: DBTools init error: 100"},
        {kFailedCheck, false, "karvel: check failed: ret == EXIT_OKAY"},
        {Made(DiagnosticKind::Status, true, "The operation to rename the tlg file failed."), true, nullptr},
        {kResult, false, nullptr},
        {kMessage, false, nullptr},
        {kResult, true,
         "karvel: log src\\karvel(212) ErrorCallBack [level 4, event 4]: Error return value from DBUnload: 7"},
        {kMessage, true,
         "karvel: log src\\karvel(212) ErrorCallBack [level 4, event 4]: Message from DBUnload: disk full"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.diagnostic.message << (test.verbose ? " (verbose)" : ""));
        ASSERT_EQ(KarvelHost::IsShown(test.diagnostic, test.verbose), test.line != nullptr);
        if (test.line) {
            EXPECT_EQ(KarvelHost::DiagnosticLine(test.diagnostic, test.verbose), test.line);
        }
    }
}

TEST(FailureCause, IsTheLibrarysOwnTextElseTheToolsResultElseTheLastFailure) {
    const auto missing = [] { return std::string("dbtool9a.dll not found"); };
    struct Case {
        const char* what;
        CallStatus status;
        std::vector<Diagnostic> diagnostics;
        std::function<std::string()> toolsProblem;
        const char* text;
        const char* attribute;
        const char* toolsMessage;
    };
    const Case cases[] = {
        {"the extended text",
         UnloadFailure("disk full"),
         {kFailedCheck},
         missing,
         "disk full",
         "KarvelExtendedErrorString",
         "disk full"},
        {"the extended text and the tools' result",
         UnloadFailure("disk full"),
         {kLog, kResult, kMessage},
         missing,
         "disk full (the database tools answered 7)",
         "KarvelExtendedErrorString",
         "disk full"},
        {"the tools' result without a message",
         UnloadFailure(""),
         {kResult, kFailedCheck},
         missing,
         "the database tools answered 7: the tools ran out of memory",
         "KarvelExtendedErrorString",
         ""},
        {"the tools never ran",
         UnloadFailure(""),
         {kNoResult},
         missing,
         "dbtool9a.dll not found",
         "KarvelExtendedErrorString",
         ""},
        {"the tools' result",
         RenameFailure(),
         {kFailedAssert},
         missing,
         "the database tools answered 4: the database is missing, not a database, damaged, locked by another "
         "writer, waiting for a roll-back, or changed while it was read",
         "DMExtendedError",
         ""},
        {"a result that the table does not tell",
         [] {
             CallStatus status = RenameFailure();
             status.attributes[0].number = 100;
             return status;
         }(),
         {},
         missing,
         "the database tools answered 100",
         "DMExtendedError",
         ""},
        {"an empty extended text, nothing stopping the tools",
         UnloadFailure(""),
         {kFailedAssert, kFailedCheck, kLog, kNoResult},
         [] { return std::string(); },
         "check failed: ret == EXIT_OKAY",
         "",
         ""},
        {"an empty extended text, nothing asked",
         UnloadFailure(""),
         {kFailedAssert, kFailedCheck, kLog},
         nullptr,
         "check failed: ret == EXIT_OKAY",
         "",
         ""},
        {"no attribute",
         UnloadFailure(nullptr),
         {kFailedAssert, kLog},
         missing,
         "assertion failed: DBTools init error: 100",
         "",
         ""},
        {"nothing", UnloadFailure(nullptr), {kHeld, kLog}, missing, "", "", ""},
        {"a number where the text belongs",
         [] {
             CallStatus status = UnloadFailure(nullptr);
             status.attributes.push_back(Number("KarvelExtendedErrorString", 3));
             return status;
         }(),
         {kFailedCheck},
         missing,
         "check failed: ret == EXIT_OKAY",
         "",
         ""},
        {"no status", NoStatus(), {kFailedAssert}, missing, "out of memory: the library returned no status", "", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        KarvelHost::Cause cause = KarvelHost::FailureCause(test.status, test.diagnostics, test.toolsProblem);
        EXPECT_EQ(cause.text, test.text);
        EXPECT_EQ(cause.attribute, test.attribute);
        EXPECT_EQ(cause.toolsMessage, test.toolsMessage);
    }
}

TEST(Restates, WhatSaysNoMoreThanTheCauseOrTheToolsMessageInIt) {
    // The logged messages say only "disk full", which is not the whole cause text, so they can
    // match only through the tools' message in the last field.
    const KarvelHost::Cause disk = {"disk full (the database tools answered 7)", "KarvelExtendedErrorString",
                                    "disk full"};
    // Has no tools' message, so a diagnostic can match only the cause text, which here begins with
    // the kind: "assertion failed: ".
    const KarvelHost::Cause init = {"assertion failed: DBTools init error: 100", "", ""};
    struct Case {
        Diagnostic diagnostic;
        // A reference, yet the last case may pass a temporary: initializing the array with braces
        // keeps that Cause alive as long as the array. Building the cases through a constructor or
        // a vector would leave it dangling.
        const KarvelHost::Cause& cause;
        bool restates;
    };
    // The part in front of the message, as in "Message from DBUnload: ", does not hinder a match.
    // An empty cause is restated by nothing, although its fields are empty strings.
    const Case cases[] = {
        {kLog, disk, true},
        {kMessage, disk, true},
        {Made(DiagnosticKind::Log, false, "disk full"), disk, true},
        {Made(DiagnosticKind::Log, false, "Sybase error during dbunload file update: cannot open the database"), disk,
         false},
        // Only a whole message counts: "not full" is not "full".
        {Made(DiagnosticKind::Log, false, "Sybase error: not disk full"), disk, false},
        {kFailedAssert, init, true},
        {kFailedCheck, init, false},
        {kLog, KarvelHost::Cause{}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.diagnostic.message + " / " + test.cause.text);
        EXPECT_EQ(KarvelHost::Restates(test.diagnostic, test.cause), test.restates);
    }
}

TEST(FailureLines, GiveTheCauseFirstThenTheStatusThenTheOtherAttributes) {
    CallStatus status = UnloadFailure("disk full");
    // A second attribute shows that only the one used for the cause is left out: the extended text
    // is already in the first line, while Retries still gets a line of its own.
    status.attributes.push_back(Number("Retries", 2));
    Outcome outcome;
    outcome.operation = "unload";
    EXPECT_EQ(KarvelHost::FailureLines(outcome, status, KarvelHost::FailureCause(status, {})),
              (std::vector<std::string>{
                  "karvel: unload failed: disk full",
                  "karvel: status -14301: An error occurred while updating the file to this version.",
                  "karvel:   Retries = 2",
              }));
    // With an empty cause the first line ends after "failed", with no colon left hanging.
    EXPECT_EQ(KarvelHost::FailureLines(outcome, UnloadFailure(nullptr), {}),
              (std::vector<std::string>{
                  "karvel: unload failed",
                  "karvel: status -14301: An error occurred while updating the file to this version.",
              }));
    // Without a status there is no code or message to print, so the cause is the only line.
    EXPECT_EQ(KarvelHost::FailureLines(outcome, NoStatus(), KarvelHost::FailureCause(NoStatus(), {})),
              (std::vector<std::string>{"karvel: unload failed: out of memory: the library returned no status"}));
}

// What the library reports, with the password that the operator typed
// masked: the library masks the one the tools got, and a "(" left open
// gave them none.
TEST(WithPasswordMasked, MasksTheStatusTextsAndEachDiagnosticsMessage) {
    const std::string password = "(Secret9417";
    CallStatus status = UnloadFailure("Cannot open the database file: \"/data/(a) PWD=(Secret9417\"");
    status.message += " PWD=(Secret9417";
    status.attributes.push_back(Number("DMExtendedError", 4));
    const Diagnostic told =
        Made(DiagnosticKind::Log, false, "Sybase error during dbunload file update: /data/(a) PWD=(Secret9417");

    const CallStatus masked = KarvelHost::WithPasswordMasked(status, password);
    EXPECT_EQ(masked.code, -14301);
    EXPECT_EQ(masked.message, "An error occurred while updating the file to this version. PWD=****");
    ASSERT_EQ(masked.attributes.size(), 2u);
    EXPECT_EQ(masked.attributes[0].text, "Cannot open the database file: \"/data/(a) PWD=****\"");
    EXPECT_EQ(masked.attributes[1].number, 4);
    const Diagnostic maskedTold = KarvelHost::WithPasswordMasked(told, password);
    EXPECT_EQ(maskedTold.message, "Sybase error during dbunload file update: /data/(a) PWD=****");
    EXPECT_EQ(maskedTold.function, told.function);

    // Nothing made from them shows it again.
    const KarvelHost::Cause cause = KarvelHost::FailureCause(masked, {maskedTold, kResult});
    EXPECT_EQ(cause.text, "Cannot open the database file: \"/data/(a) PWD=****\" (the database tools answered 7)");
    Outcome outcome;
    outcome.operation = "unload";
    const std::string json = KarvelHost::ToJson(outcome, masked, cause, {maskedTold}).dump();
    EXPECT_EQ(json.find("Secret9417"), std::string::npos) << json;
    EXPECT_NE(json.find("PWD=****"), std::string::npos) << json;
}

TEST(SuccessLine, SaysWhatWasMadeAndWhere) {
    Outcome rename;
    rename.operation = "rename-log";
    rename.databaseFile = "C:\\data\\books.db";
    // The log's name is the file name without its folder, with .TLG added after the extension and
    // not in its place: books.db gives books.db.TLG. Other dots in the name stay, as a.b.db shows.
    rename.logName = KarvelHost::LogNameOf(rename.databaseFile);
    EXPECT_EQ(KarvelHost::SuccessLine(rename), "transaction log of C:\\data\\books.db renamed to books.db.TLG");
    EXPECT_EQ(KarvelHost::LogNameOf("books.db"), "books.db.TLG");
    EXPECT_EQ(KarvelHost::LogNameOf("\\\\server\\share\\a.b.db"), "a.b.db.TLG");

    Outcome unload;
    unload.operation = "unload";
    unload.reloadScript = "C:\\out\\reload.sql";
    unload.unloadDirectory = "C:\\out\\data";
    unload.seconds = 4.24;
    // Sizes are told in millions of bytes with one decimal, so 35,200,000 is 35.2 MB; the 4.24
    // seconds likewise become 4.2.
    unload.reloadScriptBytes = 35'200'000;
    unload.dataFiles = 12;
    EXPECT_EQ(KarvelHost::SuccessLine(unload),
              "unloaded into C:\\out\\reload.sql (35.2 MB), 12 data files in C:\\out\\data, 4.2 s");
    // The size is optional. Without one the line says "size unknown" instead of a size of 0, and a
    // count of 1 takes the singular "data file".
    unload.reloadScriptBytes.reset();
    unload.dataFiles = 1;
    EXPECT_EQ(KarvelHost::SuccessLine(unload),
              "unloaded into C:\\out\\reload.sql (size unknown), 1 data file in C:\\out\\data, 4.2 s");
}

TEST(Json, HoldsTheStatusTheCauseTheOutcomeAndEveryDiagnostic) {
    Outcome outcome;
    outcome.operation = "unload";
    outcome.seconds = 1.5;
    // Set on purpose although the call failed: the expected JSON has no reloadScript, since a
    // failure must not claim that something was made.
    outcome.reloadScript = "C:\\out\\reload.sql";
    CallStatus status = UnloadFailure("disk full");
    nlohmann::ordered_json json =
        KarvelHost::ToJson(outcome, status, KarvelHost::FailureCause(status, {}), {kHeld, kLog, kFailedCheck});

    // Both sides are compared as dumped text, so the order of the keys counts too; parsing the
    // expected JSON first takes out its line breaks and indentation. The held assertion is listed
    // although the console would hide it, and the log entry has no "failed" key, which only the
    // assertion and the check carry.
    EXPECT_EQ(json.dump(), nlohmann::ordered_json::parse(R"json({
        "operation": "unload", "code": -14301,
        "message": "An error occurred while updating the file to this version.",
        "attributes": {"KarvelExtendedErrorString": "disk full"}, "cause": "disk full", "seconds": 1.5,
        "diagnostics": [
          {"kind": "assert", "level": 0, "event": 4, "file": "src\\karvel", "line": 212,
           "function": "ErrorCallBack", "signature": "short __stdcall ErrorCallBack(char *)",
           "message": "DBTools init error: 0", "failed": false},
          {"kind": "log", "level": 4, "event": 4, "file": "src\\karvel", "line": 212,
           "function": "ErrorCallBack", "signature": "short __stdcall ErrorCallBack(char *)",
           "message": "Sybase error during dbunload file update: disk full\n"},
          {"kind": "verify", "level": 0, "event": 4, "file": "src\\karvel", "line": 212,
           "function": "ErrorCallBack", "signature": "short __stdcall ErrorCallBack(char *)",
           "message": "ret == EXIT_OKAY", "failed": true}]})json")
                               .dump());
}

TEST(Json, OnSuccessTellsWhatWasMadeAndHasNoCause) {
    Outcome unload;
    unload.operation = "unload";
    unload.reloadScript = "C:\\out\\reload.sql";
    unload.dataFiles = 3;
    // A default CallStatus stands for success, which is what lets the made files into the JSON.
    nlohmann::ordered_json json = KarvelHost::ToJson(unload, CallStatus(), {}, {});
    EXPECT_TRUE(json["cause"].is_null());
    EXPECT_EQ(json["reloadScript"], "C:\\out\\reload.sql");
    EXPECT_TRUE(json["reloadScriptBytes"].is_null());
    unload.reloadScriptBytes = 7;
    // The JSON is a snapshot of the outcome, so the size set after the first call needs a second
    // one to appear.
    EXPECT_EQ(KarvelHost::ToJson(unload, CallStatus(), {}, {})["reloadScriptBytes"], 7);
    EXPECT_EQ(json["dataFiles"], 3);
    // contains is needed here, since operator[] would add the missing key as null. Each operation
    // reports only its own results: no logName for an unload, no reloadScript for a rename.
    EXPECT_FALSE(json.contains("logName"));

    Outcome rename;
    rename.operation = "rename-log";
    rename.logName = "books.db.TLG";
    json = KarvelHost::ToJson(rename, CallStatus(), {}, {});
    EXPECT_EQ(json["logName"], "books.db.TLG");
    EXPECT_FALSE(json.contains("reloadScript"));
    EXPECT_TRUE(json["diagnostics"].is_array());
}

// A call that returned no status fails with no code and no message, and
// tells nothing that a status would.
TEST(Json, WithoutAStatusHasNoCodeNoMessageAndTheCause) {
    Outcome rename;
    rename.operation = "rename-log";
    // Given so that its absence below means something: without a status the renamed log must not
    // be reported.
    rename.logName = "books.db.TLG";
    nlohmann::ordered_json json =
        KarvelHost::ToJson(rename, NoStatus(), KarvelHost::FailureCause(NoStatus(), {}), {kHeld});
    EXPECT_TRUE(json["code"].is_null());
    EXPECT_TRUE(json["message"].is_null());
    // The attributes stay an empty object and not null, so a reader can go through them without a
    // special case.
    EXPECT_EQ(json["attributes"], nlohmann::ordered_json::object());
    EXPECT_EQ(json["cause"], "out of memory: the library returned no status");
    EXPECT_FALSE(json.contains("logName"));
    // The diagnostics do not depend on the status: the one passed in is still listed.
    EXPECT_EQ(json["diagnostics"].size(), 1u);
}

} // namespace
