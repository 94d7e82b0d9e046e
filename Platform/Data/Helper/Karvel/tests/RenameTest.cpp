// RenameTest.cpp - Karvel::RenamePreSA10TransactionLog from the host's call to the status it gets.
#include "DBToolsScript.h"
#include "Karvel.h"
#include "ToolsCallLog.h"
#include "UnloadHarness.h"
#include "VemoStandIn.h"
#include "VemoTestSupport.h"
#include "AllocationFailureSweep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using DBToolsScript::Entry;

constexpr char kRenameFunction[] = "Karvel::RenamePreSA10TransactionLog";
constexpr char kRenameSignature[] = "class Util::Status __cdecl Karvel::RenamePreSA10TransactionLog(const char *)";
// The one text that goes with every -6082 here, whether the init, the rename, a null path or a
// failed allocation caused it.
constexpr char kRenameFailed[] = "The operation to rename the tlg file failed.";

using Testing::FindCall;
using Testing::ToolsCalls;

// Copies the bytes out instead of casting the address, because the record is packed: its pointers
// sit at 2, 6, 10 and 14, which are not aligned for them. Nothing checks the offset, so a caller
// has to assert the record's size first.
template <typename T>
T ReadAt(const DBToolsScript::Call& call, int offset) {
    T value;
    std::memcpy(&value, call.recordBytes + offset, sizeof value);
    return value;
}

// Brackets each test with a clean script and a count of live string blocks. The count is checked
// in TearDown, after the test body's own statuses are gone, so a block that remains was leaked by
// the call.
class RenameTest : public testing::Test {
protected:
    // The library makes its shared empty string on first use, and it lives as
    // long as the module: make it before any test counts live blocks.
    static void SetUpTestSuite() { Karvel::RenamePreSA10TransactionLog("warm-up.db"); }

    void SetUp() override { DBToolsScript::Reset(); }
    void TearDown() override {
        DBToolsScript::Reset();
        EXPECT_EQ(m_liveBlocks.Added(), 0) << "string blocks left alive";
    }

    std::vector<Testing::RecordedDiagnostic> Diagnostics(VemoStandIn::DiagnosticKind kind) const {
        return Testing::OfKind(m_diagnostics.Records(), kind);
    }

    // Members are destroyed in reverse order, so the recorder goes first and these defaults last.
    Testing::StandInDefaults m_defaults;
    Testing::LiveBlocks m_liveBlocks;
    Testing::DiagnosticRecorder m_diagnostics;
};

// ---- The outcome table ----------------------------------------------------------

// What the stand-ins answer during one rename, and what the host must get.
struct OutcomeCase {
    const char* name;
    const char* databaseFile;
    // The results are signed, so a tools answer of 0xFFFF is written as -1 here and is expected
    // back as -1 in the attribute.
    short initResult;
    short renameResult;
    short finiResult;
    bool assertAnswer;        // what the utility library answers to the init assertion
    const char* toolsMessage; // scripted for the tools; null for none
    long code;
    bool attribute; // DMExtendedError, with `attributeValue`
    short attributeValue;
    // The exact sequence of tools calls, in order; an empty list means that the tools were never
    // entered.
    std::vector<Entry> calls;
};

// The two calls judge their answers differently: a rename that answers 3 still succeeds, while an
// init that answers 3 fails with attribute 3. After a failed init neither the rename nor the Fini
// may follow; after a failed rename the Fini still must.
TEST_F(RenameTest, ToolsAnswersGiveTheStatusAndTheBracketClosesExactlyWhenItOpened) {
    const char* const path = "C:\\data\\books.db";
    const std::vector<Entry> bracket = {Entry::Init, Entry::RenameLog, Entry::Fini};
    const std::vector<Entry> initOnly = {Entry::Init};
    const OutcomeCase cases[] = {
        {"renamed", path, 0, 0, 0, false, nullptr, 0, false, 0, bracket},
        {"rename answers 3", path, 0, 3, 0, false, nullptr, 0, false, 0, bracket},
        {"rename fails", path, 0, 5, 0, false, nullptr, -6082, true, 5, bracket},
        {"rename answers 0xFFFF", path, 0, -1, 0, false, nullptr, -6082, true, -1, bracket},
        {"rename answers 2", path, 0, 2, 0, false, nullptr, -6082, true, 2, bracket},
        {"init answers 3", path, 3, 0, 0, false, nullptr, -6082, true, 3, initOnly},
        {"init fails", path, 7, 0, 0, false, nullptr, -6082, true, 7, initOnly},
        {"init answers 0xFFFF", path, -1, 0, 0, false, nullptr, -6082, true, -1, initOnly},
        {"the result of DBToolsFini is never examined", path, 0, 0, 9, false, nullptr, 0, false, 0, bracket},
        {"what the utility library answers to the assertion changes nothing", path, 7, 0, 0, true, nullptr, -6082, true,
         7, initOnly},
        // The stand-in sends its scripted messages only from DBUnload; the
        // rename's callback is silent, and nothing but the status reaches
        // the host.
        {"the tools' messages during the rename are dropped", path, 0, 0, 0, false, "note", 0, false, 0, bracket},
        {"a null path calls no tools and fails", nullptr, 0, 0, 0, false, nullptr, -6082, false, 0, {}},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        DBToolsScript::SetResult(Entry::Init, c.initResult);
        DBToolsScript::SetResult(Entry::RenameLog, c.renameResult);
        DBToolsScript::SetResult(Entry::Fini, c.finiResult);
        // This answer is set apart from the tools script and is put back right after the call,
        // before any check, because a failed ASSERT below leaves the test at once.
        VemoStandIn::SetAssertAnswer(c.assertAnswer);
        if (c.toolsMessage != nullptr)
            DBToolsScript::AddUnloadMessage(c.toolsMessage);

        Util::Status status = Karvel::RenamePreSA10TransactionLog(c.databaseFile);
        VemoStandIn::SetAssertAnswer(false);

        EXPECT_EQ(status.GetCode(), c.code);
        EXPECT_STREQ(status.GetMessageText(), c.code == 0 ? "" : kRenameFailed);
        EXPECT_EQ(ToolsCalls(), c.calls);
        // Covers the successes and also the null path, which fails with -6082 but has no tools
        // result to attach or to log.
        if (!c.attribute) {
            EXPECT_EQ(status.GetAttributeCount(), 0);
            EXPECT_TRUE(Diagnostics(VemoStandIn::DiagnosticKind::Log).empty());
            continue;
        }
        // Stops here if the count is wrong, since the lines below read attribute 0.
        ASSERT_EQ(status.GetAttributeCount(), 1);
        EXPECT_STREQ(status.GetAttributeName(0), "DMExtendedError");
        EXPECT_EQ(status.GetAttributeType(0), Util::Status::AttributeNumber);
        EXPECT_EQ(status.GetAttributeNumber(0), c.attributeValue);

        auto logs = Diagnostics(VemoStandIn::DiagnosticKind::Log);
        ASSERT_EQ(logs.size(), 1u);
        // The path can be fixed in the expected text because every case that expects an attribute
        // uses the same one.
        EXPECT_EQ(logs[0].message, "Error: Renaming TLG file failed, errorcode:" + std::to_string(c.attributeValue) +
                                       " filename:C:\\data\\books.db");
    }
}

// ---- The log-rename record ------------------------------------------------------

struct NameCase {
    const char* databaseFile;
    const char* logName;
};

TEST_F(RenameTest, TheNewLogNameIsTheFileNameAfterTheLastBackslashWithTLG) {
    const NameCase cases[] = {
        {"C:\\data\\books.db", "books.db.TLG"},
        {"books.db", "books.db.TLG"},
        {"C:/data/books.db", "C:/data/books.db.TLG"},
        {"C:\\data\\", ".TLG"},
        {"", ".TLG"},
        {"\\\\server\\share\\years\\2004\\ledger.db", "ledger.db.TLG"},
        {"C:\\data.d\\books", "books.TLG"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.databaseFile);
        DBToolsScript::Reset();
        Util::Status status = Karvel::RenamePreSA10TransactionLog(c.databaseFile);
        EXPECT_EQ(status.GetCode(), 0);
        int rename = FindCall(Entry::RenameLog);
        ASSERT_GE(rename, 0);
        EXPECT_STREQ(DBToolsScript::GetCallText(rename, 6), c.logName);
        EXPECT_STREQ(DBToolsScript::GetCallText(rename, 2), c.databaseFile);
        // The rule as KarvelTexts.h gives it to a host gives the same name.
        EXPECT_EQ(KarvelTexts::LogNameStart(c.databaseFile) + std::string(KarvelTexts::kLogNameSuffix), c.logName);
    }
}

TEST_F(RenameTest, TheRecordHoldsTheCallersPathTheNameTheCallbackAndTheFlagAndNothingElse) {
    const char* databaseFile = "C:\\data\\books.db";
    Karvel::RenamePreSA10TransactionLog(databaseFile);

    int rename = FindCall(Entry::RenameLog);
    ASSERT_GE(rename, 0);
    DBToolsScript::Call call = DBToolsScript::GetCall(rename);
    // Every offset read below lies inside these 42 bytes, so a record of another size must end the
    // test here.
    ASSERT_EQ(call.recordSize, 42);

    EXPECT_EQ(ReadAt<uint16_t>(call, 0), 9022);
    EXPECT_EQ(ReadAt<const char*>(call, 2), databaseFile) << "the record must carry the caller's own pointer";
    EXPECT_NE(ReadAt<const char*>(call, 6), nullptr);
    // The new name needs characters of its own; the host's path is const and must not double as
    // the name.
    EXPECT_NE(ReadAt<const char*>(call, 6), databaseFile);
    EXPECT_EQ(ReadAt<const char*>(call, 10), nullptr);
    EXPECT_NE(ReadAt<const void*>(call, 14), nullptr) << "no message callback";
    EXPECT_EQ(call.recordBytes[18], 0x10);
    // The flag takes byte 18 alone, so bytes 19 to 41 are the rest of the record; a stray value
    // there means that the record was not cleared before it was filled.
    for (int offset = 19; offset < 42; ++offset)
        EXPECT_EQ(call.recordBytes[offset], 0) << "byte " << offset;
}

// ---- The diagnostics table ------------------------------------------------------

// Every rename reports the init assertion, with whether it failed, and its
// status; a failed rename logs one line.
struct DiagnosticsCase {
    const char* name;
    short initResult;
    short renameResult;
    // Differs from failureLine when the init succeeds and the rename fails: the assertion holds,
    // yet one line is logged.
    bool assertionFailed;
    bool failureLine;
};

TEST_F(RenameTest, EachRenameReportsItsDiagnosticsWithTheFunctionsContext) {
    const DiagnosticsCase cases[] = {
        {"renamed", 0, 0, false, false},
        {"init fails", 7, 0, true, true},
        {"rename fails", 0, 5, false, true},
    };
    for (const DiagnosticsCase& c : cases) {
        SCOPED_TRACE(c.name);
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        DBToolsScript::SetResult(Entry::Init, c.initResult);
        DBToolsScript::SetResult(Entry::RenameLog, c.renameResult);
        Util::Status status = Karvel::RenamePreSA10TransactionLog("C:\\data\\books.db");

        // The init assertion, every time.
        auto asserts = Diagnostics(VemoStandIn::DiagnosticKind::Assert);
        // The assertion is reported on success too, with the message "DBTools init error: 0"; only
        // its failed mark tells the cases apart.
        ASSERT_EQ(asserts.size(), 1u);
        EXPECT_EQ(asserts[0].failed, c.assertionFailed);
        EXPECT_EQ(asserts[0].message, "DBTools init error: " + std::to_string(c.initResult));
        EXPECT_EQ(asserts[0].eventType, 4);
        EXPECT_EQ(asserts[0].file, "src\\karvel");
        EXPECT_EQ(asserts[0].function, kRenameFunction);
        EXPECT_EQ(asserts[0].signature, kRenameSignature);
        // Only a positive line is asked for, so the library's source can shift without breaking
        // the test.
        EXPECT_GT(asserts[0].line, 0);

        // Every status passes through ReportStatus.
        auto reports = Diagnostics(VemoStandIn::DiagnosticKind::Status);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].statusCode, status.GetCode());
        EXPECT_EQ(reports[0].function, kRenameFunction);
        EXPECT_EQ(reports[0].signature, kRenameSignature);

        // The failure line, at level 4 with event type 5.
        auto logs = Diagnostics(VemoStandIn::DiagnosticKind::Log);
        ASSERT_EQ(logs.size(), c.failureLine ? 1u : 0u);
        for (const Testing::RecordedDiagnostic& line : logs) {
            EXPECT_EQ(line.level, 4);
            EXPECT_EQ(line.eventType, 5);
            EXPECT_EQ(line.file, "src\\karvel");
            EXPECT_EQ(line.function, kRenameFunction);
            EXPECT_EQ(line.signature, kRenameSignature);
        }
    }
}

// ---- Allocation failures -----------------------------------------------------------

// The new log name is made inside the bracket; a failed allocation there
// fails the rename instead of handing the tools a wrong name, and the
// bracket still closes.
TEST_F(RenameTest, EachFailedAllocationFailsTheRenameAndClosesTheBracket) {
    const struct {
        const char* databaseFile;
        short renameResult;
        const char* logName;
        // The status of a round in which no allocation fails; failing rounds expect -6082 whatever
        // this says.
        long code;
    } cases[] = {
        {"C:\\data\\books.db", 0, "books.db.TLG", 0},
        {"books.db", 0, "books.db.TLG", 0},
        {"C:\\data\\", 0, ".TLG", 0},
        {"", 0, ".TLG", 0},
        {"C:\\data\\books.db", 5, "books.db.TLG", -6082},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.databaseFile + "\", rename answering " + std::to_string(c.renameResult));
        // Repeats the call with a different allocation failing each round, until a round runs
        // through without a failure.
        Testing::AllocationFailureSweep sweep;
        while (sweep.Next()) {
            SCOPED_TRACE(sweep.Describe());
            DBToolsScript::Reset();
            DBToolsScript::SetResult(Entry::RenameLog, c.renameResult);
            m_diagnostics.Clear();
            // Only the library's call goes through the sweep, which keeps the test's own strings
            // and vectors out of the failures.
            Util::Status status = sweep.Run([&] { return Karvel::RenamePreSA10TransactionLog(c.databaseFile); });
            if (sweep.Failed()) {
                EXPECT_EQ(status.GetCode(), -6082);
                EXPECT_STREQ(status.GetMessageText(), kRenameFailed);
                EXPECT_EQ(status.GetAttributeCount(), 0) << "no tools result to attach";
                // RenameLog must be absent: the failure comes after the init and before the
                // rename, so even the case scripted to answer 5 never gets its 5, and no attribute
                // is expected.
                EXPECT_EQ(ToolsCalls(), (std::vector<Entry>{Entry::Init, Entry::Fini}));
                EXPECT_TRUE(Diagnostics(VemoStandIn::DiagnosticKind::Log).empty());
                continue;
            }
            EXPECT_EQ(status.GetCode(), c.code);
            int rename = FindCall(Entry::RenameLog);
            ASSERT_GE(rename, 0);
            EXPECT_STREQ(DBToolsScript::GetCallText(rename, 6), c.logName);
        }
        // Guards the sweep itself: with no failed round the checks above would pass without having
        // tested anything.
        EXPECT_GE(sweep.FailedRounds(), 2) << "the name and its last part each need a block";
    }
}

} // namespace
