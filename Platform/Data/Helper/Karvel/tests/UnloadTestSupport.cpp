// UnloadTestSupport.cpp - the unload tests' fixture and log readers.
#include "UnloadTestSupport.h"

namespace UnloadTesting {

// Copies what the checks need out of the status, so an Outcome can outlive it. Only the first
// attribute is read, and a null text becomes an empty string, so a test cannot tell the two apart.
Outcome Describe(const Util::Status& status) {
    Outcome outcome;
    outcome.code = status.GetCode();
    outcome.message = status.GetMessageText();
    outcome.attributeCount = status.GetAttributeCount();
    if (outcome.attributeCount > 0) {
        outcome.attributeName = status.GetAttributeName(0);
        outcome.attributeIsText = status.GetAttributeType(0) == Util::Status::AttributeText;
        const char* text = status.GetAttributeText(0);
        outcome.attributeText = text != nullptr ? text : "";
    }
    return outcome;
}

void ExpectUnloadFailure(const Outcome& outcome, const std::string& extendedError) {
    EXPECT_EQ(outcome.code, -14301);
    EXPECT_EQ(outcome.message, kSupportMessage);
    // The ASSERT leaves this function only, not the calling test. It skips the attribute checks,
    // since Describe fills those fields only when there is an attribute.
    ASSERT_EQ(outcome.attributeCount, 1);
    EXPECT_EQ(outcome.attributeName, kExtendedError);
    EXPECT_TRUE(outcome.attributeIsText);
    EXPECT_EQ(outcome.attributeText, extendedError);
}

// The bracketed answers keep a missing DBUnload call and a null text apart from a real text, which
// may be empty.
std::string UnloadConnectionString() {
    int unload = FindCall(Entry::Unload);
    if (unload < 0)
        return "<no DBUnload>";
    const char* text = DBToolsScript::GetCallText(unload, 2);
    return text != nullptr ? text : "<null>";
}

// Runs one successful and one failing unload before the first test, so that blocks the library
// makes on first use and keeps do not count as leaks in TearDown. It ends with a reset, so SetUp
// gives the addresses again for each test.
void UnloadTest::SetUpTestSuite() {
    VemoTest::ResetStandIn();
    VemoStandIn::SetMachineIPAddress(kThisMachine);
    VemoStandIn::SetPathMachineIPAddress(kThisMachine);
    DBToolsScript::Reset();
    Util::TString<> reloadDirectory("C:\\warm-up");
    Util::TString<> unloadDirectory;
    Util::TString<> connectionString("UID=dba;ENG=warm-up");
    Util::TString<> databasePath("C:\\warm-up.db");
    Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connectionString, databasePath);
    // A failure sets an attribute, which a success never does.
    DBToolsScript::SetResult(Entry::Unload, 1);
    Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connectionString, databasePath);
    DBToolsScript::Reset();
    VemoTest::ResetStandIn();
}

void UnloadTest::SetUp() {
    DBToolsScript::Reset();
    VemoStandIn::SetMachineIPAddress(kThisMachine);
    VemoStandIn::SetPathMachineIPAddress(kThisMachine);
}

void UnloadTest::TearDown() {
    DBToolsScript::Reset();
    EXPECT_EQ(m_liveBlocks.Added(), 0) << "string or status blocks left alive";
}

Outcome UnloadTest::Unload(const UnloadArguments& arguments) {
    Util::TString<> reloadDirectory(arguments.reloadDirectory.c_str());
    Util::TString<> unloadDirectory(arguments.unloadDirectory.c_str());
    Util::TString<> connectionString(arguments.connectionString.c_str());
    Util::TString<> databasePath(arguments.databasePath.c_str());
    // The status is a temporary that lives until Describe has returned; it and the four strings
    // are gone before TearDown counts the live blocks.
    return Describe(Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connectionString, databasePath));
}

// Runs the same unload once per round of the sweep. A round with a failed allocation must either
// be refused before the first tools call or give the same results as the whole run.
SweptUnload UnloadTest::UnloadFailingEachAllocation(const UnloadArguments& arguments,
                                                    const std::function<void()>& script) {
    // Made once, before the sweep: only the unload's own allocations fail.
    Util::TString<> reloadDirectory(arguments.reloadDirectory.c_str());
    Util::TString<> unloadDirectory(arguments.unloadDirectory.c_str());
    Util::TString<> connectionString(arguments.connectionString.c_str());
    Util::TString<> databasePath(arguments.databasePath.c_str());
    // The rounds that reached the tools; the last one is the whole run.
    std::vector<SweptUnload> ran;
    VemoTest::AllocationFailureSweep sweep;
    while (sweep.Next()) {
        SCOPED_TRACE(sweep.Describe());
        // Each round starts afresh: the script is applied again after the reset, and the
        // diagnostics are emptied because ExpectRefusal wants exactly one record.
        DBToolsScript::Reset();
        script();
        m_diagnostics.Clear();
        Outcome outcome = sweep.Run([&] {
            return Describe(
                Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connectionString, databasePath));
        });
        if (sweep.Failed() && DBToolsScript::GetCallCount() == 0) {
            ExpectRefusal(outcome, kOutOfMemory);
            continue;
        }
        int unload = FindCall(Entry::Unload);
        // A script may stop the unload before DBUnload; the index is then negative and
        // placeholders stand for both texts. The closing 0 is the count of failed rounds, set
        // after the sweep.
        const char* reloadScript = unload >= 0 ? DBToolsScript::GetCallText(unload, 14) : nullptr;
        ran.push_back(SweptUnload{outcome, ToolsCalls(), UnloadConnectionString(),
                                  reloadScript != nullptr ? reloadScript : "<none>", 0});
    }
    // Calling back() on an empty vector is undefined, so the sweep's result ends here.
    if (ran.empty()) {
        ADD_FAILURE() << "no round reached the tools";
        return SweptUnload();
    }
    // A failure that reached the tools lost nothing they get: it was of a
    // value that is not used, such as the caller's DBF that the database
    // path replaces.
    SweptUnload whole = ran.back();
    for (const SweptUnload& round : ran) {
        EXPECT_EQ(round.outcome.code, whole.outcome.code);
        EXPECT_EQ(round.outcome.attributeText, whole.outcome.attributeText);
        EXPECT_EQ(round.calls, whole.calls);
        EXPECT_EQ(round.connectionString, whole.connectionString);
        EXPECT_EQ(round.reloadScript, whole.reloadScript);
    }
    whole.failedRounds = sweep.FailedRounds();
    return whole;
}

// A refusal comes before any tools work: no calls, no module load, and one log line that ends with
// the same reason as the status attribute.
void UnloadTest::ExpectRefusal(const Outcome& outcome, const std::string& reason) const {
    ExpectUnloadFailure(outcome, reason);
    EXPECT_EQ(ToolsCalls(), std::vector<Entry>{});
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 0);
    const std::vector<VemoTest::RecordedDiagnostic> records = m_diagnostics.Records();
    // Guards records[0]. The source line number is only checked to be positive, so edits that move
    // the logging line do not break the test.
    ASSERT_EQ(records.size(), 1u);
    const VemoTest::RecordedDiagnostic& line = records[0];
    EXPECT_EQ(line.kind, DiagnosticKind::Log);
    EXPECT_EQ(line.message, kRefusalLine + reason);
    EXPECT_EQ(line.level, 4);
    EXPECT_EQ(line.eventType, 5);
    EXPECT_EQ(line.file, kSourceFile);
    EXPECT_EQ(line.function, kUnloadFunction);
    EXPECT_EQ(line.signature, kUnloadSignature);
    EXPECT_GT(line.line, 0);
}

std::vector<VemoTest::RecordedDiagnostic> UnloadTest::Diagnostics(DiagnosticKind kind) const {
    std::vector<VemoTest::RecordedDiagnostic> found;
    for (const VemoTest::RecordedDiagnostic& d : m_diagnostics.Records())
        if (d.kind == kind)
            found.push_back(d);
    return found;
}

// Keeps the order of the records, so a test can compare the whole log in sequence.
std::vector<std::string> UnloadTest::LogLines() const {
    std::vector<std::string> lines;
    for (const VemoTest::RecordedDiagnostic& d : Diagnostics(DiagnosticKind::Log))
        lines.push_back(d.message);
    return lines;
}

} // namespace UnloadTesting
