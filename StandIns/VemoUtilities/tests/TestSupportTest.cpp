// TestSupportTest.cpp - the shared test helpers: the recorder, the reset of
// the stand-in's steering, the allocation-failure sweep, and the listener
// that fails a test for allocator misuse.
#include "VemoTestSupport.h"
#include "AllocationFailureSweep.h"
#include "AllocatorMisuseListener.h"
#include "ProcessAssert.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AsynchronousOperation.h"
#include "MemoryManager.h"
#include "Ops.h"

namespace {

// The message goes through "%s", so a percent sign in it would be printed, not read as a
// conversion. The "F" passed here is what DiagnosticRecorder's test expects back in a record's
// function field.
void LogOnce(const char* message) {
    Util::Ops::MessageFunctor log(Util::GetOps(), static_cast<Util::Ops::Level>(4),
                                  static_cast<Util::Ops::EventType>(5), "src\\karvel", 3, "F", "void F()");
    log("%s", message);
}

// Passes failed=true on purpose: the answer then shows whether an earlier SetAssertAnswer(true) is
// still in force, and the caller expects false.
bool AssertAnswer() {
    Util::Ops::AssertFunctor check(Util::GetOps(), "f", 1, "F", "void F()", static_cast<Util::Ops::EventType>(4));
    return ProcessAssert(check, /*failed=*/true, "%s", "x");
}

TEST(DiagnosticRecorder, RecordsOnlyWhileItLives) {
    Testing::StandInDefaults defaults;
    VemoStandIn::SetLogFile((testing::TempDir() + "vemo_test_support.log").c_str());
    Testing::DiagnosticRecorder outer;
    {
        // Two recorders are alive at once from here: "both" must reach each of them, so outer ends
        // with two records while inner sees one.
        Testing::DiagnosticRecorder inner;
        LogOnce("both");
        // An ASSERT, not an EXPECT, because the next lines index the first record and must not run
        // on an empty list.
        ASSERT_EQ(inner.Records().size(), 1u);
        EXPECT_EQ(inner.Records()[0].message, "both");
        EXPECT_EQ(inner.Records()[0].function, "F");
    }
    LogOnce("outer only");
    ASSERT_EQ(outer.Records().size(), 2u);
    EXPECT_EQ(outer.Records()[1].message, "outer only");
    outer.Clear();
    EXPECT_TRUE(outer.Records().empty());
    VemoStandIn::SetLogFile(nullptr);
    std::remove((testing::TempDir() + "vemo_test_support.log").c_str());
}

TEST(StandInDefaults, PutsEverySteeringBackWhenItEnds) {
    {
        // The inner block exists for its closing brace: the destructor of defaults does the
        // restoring, and every check below must run after it.
        Testing::StandInDefaults defaults;
        VemoStandIn::SetVerifyAnswer(true);
        VemoStandIn::SetAssertAnswer(true);
        VemoStandIn::FailAllocation(1);
        VemoStandIn::SetStringAllocatorGranularity(64);
        VemoStandIn::SetRunnerFailure(-3);
        VemoStandIn::SetLogFile((testing::TempDir() + "vemo_test_support.log").c_str());
    }
    // No StandInDefaults is alive here, so this setting has to be taken back by hand at the end of
    // the test.
    VemoStandIn::SetLogFile((testing::TempDir() + "vemo_test_support.log").c_str());

    EXPECT_FALSE(Util::GetOps().Verify(false, "x", "f", 1, "F", "void F()")) << "the Verify answer survived";
    EXPECT_FALSE(AssertAnswer()) << "the assertion answer survived";
    // The call takes size as a variable and may change it; 22 must come back as 22 now that the
    // granularity of 64 is gone. The release below passes the same variable.
    unsigned long size = 22;
    void* block = Util::TStringAllocatorMemAllocate(size);
    EXPECT_NE(block, nullptr) << "an injected failure survived";
    EXPECT_EQ(size, 22u) << "the granularity survived";
    Util::TStringAllocatorMemRelease(block, size);
    Util::AsynchronousOperation runner(100);
    // The lambda's own 4 must come back, not an outcome of the -3 set above.
    EXPECT_EQ(runner.Execute([] { return 4L; }, nullptr), 4) << "the runner failure survived";
    VemoStandIn::SetLogFile(nullptr);
    std::remove((testing::TempDir() + "vemo_test_support.log").c_str());
}

TEST(LiveBlocks, CountsBlocksMadeAndNotReleased) {
    Testing::LiveBlocks liveBlocks;
    void* block = Util::GetMemoryManager().Allocate(10);
    EXPECT_EQ(liveBlocks.Added(), 1);
    Util::GetMemoryManager().Free(block);
    EXPECT_EQ(liveBlocks.Added(), 0);
}

// ---- The allocation-failure sweep ----------------------------------------------

// Three allocations, each given back, and whether all three were granted.
bool ThreeBlocks() {
    // A refusal does not stop the loop, so each call asks for exactly three blocks whichever one
    // fails. A refused entry stays null and is handed to Free like the others.
    void* blocks[3];
    bool granted = true;
    for (void*& block : blocks) {
        block = Util::GetMemoryManager().Allocate(8);
        granted = granted && block != nullptr;
    }
    for (void* block : blocks)
        Util::GetMemoryManager().Free(block);
    return granted;
}

TEST(AllocationFailureSweep, FailsEachAllocationInTurnThenRunsWhole) {
    Testing::StandInDefaults defaults;
    std::vector<std::string> rounds;
    Testing::AllocationFailureSweep sweep;
    while (sweep.Next()) {
        // Outside Run nothing fails.
        void* setUp = Util::GetMemoryManager().Allocate(4);
        // The injector is armed only inside Run, so this allocation does not shift the count:
        // round 1 still fails the first block of ThreeBlocks. It must be freed before the next
        // call of Next, which compares the live blocks with the round's start.
        EXPECT_NE(setUp, nullptr);
        bool granted = sweep.Run(ThreeBlocks);
        Util::GetMemoryManager().Free(setUp);
        rounds.push_back(sweep.Describe() + (sweep.Failed() ? ": failed" : ": whole") +
                         (granted ? ", granted" : ", refused"));
    }
    // The sweep needs a fourth round to learn that there are only three allocations: the failure
    // armed for the fourth is still pending when Run ends, so Failed is false and the following
    // Next ends the loop.
    EXPECT_EQ(rounds, (std::vector<std::string>{
                          "allocation 1 made to fail: failed, refused",
                          "allocation 2 made to fail: failed, refused",
                          "allocation 3 made to fail: failed, refused",
                          "allocation 4 made to fail: whole, granted",
                      }));
    EXPECT_EQ(sweep.FailedRounds(), 3);
    EXPECT_FALSE(sweep.Next()) << "a finished sweep starts over";
    EXPECT_FALSE(VemoStandIn::IsAllocationFailurePending());
}

TEST(AllocationFailureSweep, ReportsARoundThatLeavesABlockAlive) {
    Testing::StandInDefaults defaults;
    void* leaked = nullptr;
    testing::TestPartResultArray failures;
    {
        // Catches the EXPECT failures raised inside Next. The block must close before the checks
        // below, or their own failures would be caught as well.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        Testing::AllocationFailureSweep sweep;
        while (sweep.Next()) {
            // Round 1 refuses first, frees second and returns null. Round 2 grants first, refuses
            // second and returns the forgotten block. Round 3 runs whole. Next takes a new live
            // count for each round, so only round 2 is reported.
            void* kept = sweep.Run([] {
                void* first = Util::GetMemoryManager().Allocate(8);
                void* second = Util::GetMemoryManager().Allocate(8);
                // The fault: the first block is forgotten when the second fails.
                if (second == nullptr)
                    return first;
                Util::GetMemoryManager().Free(second);
                Util::GetMemoryManager().Free(first);
                // The cast gives both return statements the type void*, which the lambda's deduced
                // return type requires.
                return static_cast<void*>(nullptr);
            });
            // Round 3 returns null and must not overwrite the pointer kept from round 2.
            if (kept != nullptr)
                leaked = kept;
        }
    }
    // Freed only after the sweep: given back within round 2, the block would not be missed by
    // Next.
    Util::GetMemoryManager().Free(leaked);
    ASSERT_EQ(failures.size(), 1);
    std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find("allocation 2 made to fail: blocks left alive"), std::string::npos) << message;
}

TEST(AllocationFailureSweep, ReportsARoundThatNeverRanItsOperation) {
    Testing::StandInDefaults defaults;
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        Testing::AllocationFailureSweep sweep;
        // The empty body is the case under test. The second Next finds that Run was not called,
        // reports it once, and ends the sweep because no allocation failed either.
        while (sweep.Next()) {
        }
    }
    ASSERT_EQ(failures.size(), 1);
    std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find("allocation 1 made to fail: the round never ran its operation"), std::string::npos)
        << message;
}

// The listener is driven by hand here, around a misuse made on purpose; its
// failures are caught, so this test itself passes.
class Listener : public testing::Test {
protected:
    // The current test info is null outside a running test, so call this only from a test's body
    // or its set-up and tear-down.
    const testing::TestInfo& ThisTest() const { return *testing::UnitTest::GetInstance()->current_test_info(); }

    // Collects the failures that the listener reports at the end of the test.
    void EndTest(testing::TestPartResultArray& failures) {
        // Lives only for this call, so the caller's own checks on failures report normally
        // afterwards.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        m_listener.OnTestEnd(ThisTest());
    }

    static void ReleaseANeverHandedOutBlock() {
        // Static storage, so the address stays valid but did not come from the allocator. Its
        // size, 8, turns up in the message that a test below looks for.
        static char notABlock[8];
        Util::TStringAllocatorMemRelease(notABlock, sizeof notABlock);
    }

    Testing::AllocatorMisuseListener m_listener;
};

TEST_F(Listener, StaysQuietWithoutMisuse) {
    m_listener.OnTestStart(ThisTest());
    void* block = Util::GetMemoryManager().Allocate(10);
    Util::GetMemoryManager().Free(block);
    testing::TestPartResultArray failures;
    EndTest(failures);
    EXPECT_EQ(failures.size(), 0);
}

TEST_F(Listener, FailsTheTestDuringWhichMisuseHappened) {
    // Made before m_listener starts, unlike in LetsExpectedMisusePass, where the expectation
    // begins after the start. Here m_listener must still report the misuse.
    Testing::ExpectedAllocatorMisuse keepsTheRealListenerQuiet;
    m_listener.OnTestStart(ThisTest());
    ReleaseANeverHandedOutBlock();

    testing::TestPartResultArray failures;
    EndTest(failures);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
    std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find("allocator misuse during this test (1 time(s))"), std::string::npos) << message;
    EXPECT_NE(message.find("8): the block was never handed out"), std::string::npos) << message;
}

TEST_F(Listener, LetsExpectedMisusePass) {
    m_listener.OnTestStart(ThisTest());
    {
        // The expectation opens and closes between the listener's start and end, so the misuse is
        // already accounted for when EndTest runs.
        Testing::ExpectedAllocatorMisuse misuse;
        ReleaseANeverHandedOutBlock();
        EXPECT_EQ(misuse.Count(), 1);
    }
    testing::TestPartResultArray failures;
    EndTest(failures);
    EXPECT_EQ(failures.size(), 0);
}

} // namespace
