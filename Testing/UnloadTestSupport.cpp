// UnloadTestSupport.cpp - the unload tests' fixture and their readers of
// what an unload gave.
#include "UnloadTestSupport.h"

namespace Testing {

void ExpectUnloadFailure(const Outcome& outcome, const std::string& extendedError) {
    EXPECT_EQ(outcome.code, -14301);
    EXPECT_EQ(outcome.message, kSupportMessage);
    // A fatal check, because the lines below index the first attribute. It leaves this function
    // only: the caller's own checks still run.
    ASSERT_EQ(outcome.attributes.size(), 1u);
    EXPECT_EQ(outcome.attributes[0].name, kExtendedError);
    EXPECT_TRUE(outcome.attributes[0].isText);
    EXPECT_EQ(outcome.attributes[0].value, extendedError);
}

// The two markers keep a missing call, a null pointer and a real text apart in a failed
// comparison.
std::string UnloadConnectionString(const Outcome& outcome) {
    if (!outcome.unloadReached)
        return "<no DBUnload>";
    return outcome.unload.connectionString.value_or("<null>");
}

// Runs before any fixture object exists, so the blocks that live as long as the process are
// already there when m_liveBlocks takes its start count. The first reset clears the address
// overrides, so they are set after it.
void UnloadTest::SetUpTestSuite() {
    Testing::ResetStandIn();
    VemoStandIn::SetMachineIPAddress(kThisMachine);
    VemoStandIn::SetPathMachineIPAddress(kThisMachine);
    Testing::WarmUp();
    Testing::ResetStandIn();
}

// The members are made before this runs, and m_defaults has by then put both addresses back to
// null; hence they are set again for each test.
void UnloadTest::SetUp() {
    DBToolsScript::Reset();
    VemoStandIn::SetMachineIPAddress(kThisMachine);
    VemoStandIn::SetPathMachineIPAddress(kThisMachine);
}

// Runs while the fixture's members still live but after the test body's locals are gone, so a
// string held in the body is not counted.
void UnloadTest::TearDown() {
    DBToolsScript::Reset();
    EXPECT_EQ(m_liveBlocks.Added(), 0) << "string or status blocks left alive";
}

Outcome UnloadTest::Unload(const UnloadArguments& arguments) {
    return Testing::Unload(arguments);
}

SweptUnload UnloadTest::UnloadFailingEachAllocation(const UnloadArguments& arguments,
                                                    const std::function<void()>& script) {
    // Made once, before the sweep: only the unload's own allocations fail.
    Testing::HostUnload unload(arguments);
    // The rounds that reached the tools; the last one is the whole run.
    std::vector<Outcome> ran;
    Testing::AllocationFailureSweep sweep;
    while (sweep.Next()) {
        SCOPED_TRACE(sweep.Describe());
        DBToolsScript::Reset();
        // The script comes after the reset, which would otherwise undo it.
        script();
        m_diagnostics.Clear();
        Outcome outcome = sweep.Run([&] { return unload.Run(); });
        // Say the unload makes five allocations and the value of the fourth is not used: rounds 1,
        // 2, 3 and 5 must be refusals, while round 4 and the final round without a failure are
        // kept and compared below.
        if (sweep.Failed() && outcome.toolsCalls.empty()) {
            ExpectRefusal(outcome, kOutOfMemory);
            continue;
        }
        ran.push_back(outcome);
    }
    // Without this return, back() would be called on an empty vector.
    if (ran.empty()) {
        ADD_FAILURE() << "no round reached the tools";
        return SweptUnload();
    }
    // A failure that reached the tools lost nothing they get: it was of a
    // value that is not used, such as the caller's DBF that the database
    // path replaces.
    const Outcome& whole = ran.back();
    for (const Outcome& round : ran) {
        EXPECT_EQ(round.code, whole.code);
        EXPECT_EQ(round.ExtendedError(), whole.ExtendedError());
        EXPECT_EQ(round.toolsCalls, whole.toolsCalls);
        EXPECT_EQ(UnloadConnectionString(round), UnloadConnectionString(whole));
        EXPECT_EQ(round.unload.reloadFileName, whole.unload.reloadFileName);
    }
    return SweptUnload{whole, sweep.FailedRounds()};
}

// A failed size check in ExpectUnloadFailure does not stop this function, so the calls and the log
// line are checked too.
void UnloadTest::ExpectRefusal(const Outcome& outcome, const std::string& reason) {
    ExpectUnloadFailure(outcome, reason);
    EXPECT_EQ(outcome.toolsCalls, std::vector<Entry>{});
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 0);
    const std::vector<Testing::RecordedDiagnostic>& records = outcome.diagnostics;
    ASSERT_EQ(records.size(), 1u);
    const Testing::RecordedDiagnostic& line = records[0];
    EXPECT_EQ(line.kind, DiagnosticKind::Log);
    // For kOutOfMemory the whole line is "Unload refused: There was not enough memory to prepare
    // the unload."
    EXPECT_EQ(line.message, kRefusalLine + reason);
    EXPECT_EQ(line.level, 4);
    EXPECT_EQ(line.eventType, 5);
    EXPECT_EQ(line.file, kSourceFile);
    EXPECT_EQ(line.function, kUnloadFunction);
    EXPECT_EQ(line.signature, kUnloadSignature);
    // The line number moves with every edit of the source, so it need only be positive.
    EXPECT_GT(line.line, 0);
}

// Covers everything recorded since the last Clear, across several unloads if need be, where
// Outcome::Diagnostics covers a single call.
std::vector<Testing::RecordedDiagnostic> UnloadTest::Diagnostics(DiagnosticKind kind) const {
    return Testing::OfKind(m_diagnostics.Records(), kind);
}

std::vector<std::string> UnloadTest::LogLines() const {
    return Testing::LogLines(m_diagnostics.Records());
}

} // namespace Testing
