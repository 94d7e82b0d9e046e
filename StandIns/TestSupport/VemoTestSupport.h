// VemoTestSupport.h - what test programs share over the stand-in
// VemoUtilities.dll: recorded diagnostics, the stand-in's start state, live
// blocks, and allocator misuse that fails the test that caused it.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "RecordedDiagnostic.h"
#include "VemoStandIn.h"

// Beside the type, so that GoogleTest finds them.
namespace VemoStandIn {
bool operator==(const RecordedDiagnostic& a, const RecordedDiagnostic& b);
void PrintTo(const RecordedDiagnostic& diagnostic, std::ostream* out);
} // namespace VemoStandIn

namespace VemoTest {

using VemoStandIn::RecordedDiagnostic;

// Records every diagnostic made while it lives, from any thread. Destroy it
// only after the threads that report through it have finished.
class DiagnosticRecorder {
public:
    DiagnosticRecorder();
    ~DiagnosticRecorder();
    DiagnosticRecorder(const DiagnosticRecorder&) = delete;
    DiagnosticRecorder& operator=(const DiagnosticRecorder&) = delete;

    // The records so far, oldest first.
    std::vector<RecordedDiagnostic> Records() const;
    void Clear();

private:
    static void Observe(const VemoStandIn::Diagnostic& diagnostic, void* context);

    mutable std::mutex m_mutex;
    std::vector<RecordedDiagnostic> m_records;
};

// Puts the stand-in's steering to its start values: Verify and assertion
// answers false, no allocation failure pending, string grants exact, no
// address overrides, the runner running, log lines to their default place.
void ResetStandIn();

// Resets the steering when made and again when destroyed, so that a test
// that stops half-way leaves nothing behind for the next one.
class StandInDefaults {
public:
    StandInDefaults() { ResetStandIn(); }
    ~StandInDefaults() { ResetStandIn(); }
    StandInDefaults(const StandInDefaults&) = delete;
    StandInDefaults& operator=(const StandInDefaults&) = delete;
};

// The change in the number of live blocks since it was made: 0 when
// everything made since has been released again.
class LiveBlocks {
public:
    LiveBlocks() : m_start(VemoStandIn::GetLiveBlockCount()) {}
    long Added() const { return VemoStandIn::GetLiveBlockCount() - m_start; }

private:
    long m_start;
};

// Which allocations a sweep makes fail.
class FailureInjector {
public:
    // Makes the nth allocation from now fail (1: the next one); 0 turns it off.
    virtual void FailNth(long nth) = 0;
    // True while that failure has not happened.
    virtual bool IsPending() const = 0;

protected:
    ~FailureInjector() = default;
};

// The stand-in's allocations: TStringAllocatorMemAllocate, the memory
// manager's allocations and resizes, and FormatStringV's result.
FailureInjector& StandInAllocations();

// Makes an operation's 1st, 2nd, 3rd ... allocation fail, one round each,
// until a round in which the operation makes fewer allocations than that
// and so runs whole:
//
//   VemoTest::AllocationFailureSweep sweep;
//   while (sweep.Next()) {
//       SCOPED_TRACE(sweep.Describe());
//       ... set up; nothing fails here ...
//       Result result = sweep.Run([&] { return Operation(); });
//       if (sweep.Failed()) { ... expect the failure's outcome ...; continue; }
//       ... expect the whole run's outcome ...
//   }
//
// Each round must give back every stand-in block it made: Next checks it
// once the round's objects are gone, so they belong inside the loop's body.
class AllocationFailureSweep {
public:
    explicit AllocationFailureSweep(FailureInjector& injector = StandInAllocations());
    ~AllocationFailureSweep();
    AllocationFailureSweep(const AllocationFailureSweep&) = delete;
    AllocationFailureSweep& operator=(const AllocationFailureSweep&) = delete;

    // Checks the round before, if any, and starts the next one; false once
    // a round's operation ran with nothing failing.
    bool Next();

    // Runs `operation` with this round's allocation made to fail, and
    // answers what it answers; an exception passes through.
    template <typename Operation>
    auto Run(Operation operation) -> decltype(operation()) {
        Injection injection(*this);
        return operation();
    }

    // Whether this round's allocation failed during Run.
    bool Failed() const { return m_failed; }
    // The rounds so far in which an allocation failed.
    long FailedRounds() const { return m_failedRounds; }
    // "allocation 3 made to fail", for traces.
    std::string Describe() const;

private:
    // Arms the injector for the length of one Run, whatever way it ends.
    class Injection {
    public:
        explicit Injection(AllocationFailureSweep& sweep);
        ~Injection();
        Injection(const Injection&) = delete;
        Injection& operator=(const Injection&) = delete;

    private:
        AllocationFailureSweep& m_sweep;
    };

    FailureInjector& m_injector;
    long m_nth = 0;
    bool m_ran = false;
    bool m_failed = false;
    bool m_done = false;
    long m_failedRounds = 0;
    long m_liveAtStart = 0;
};

// Allocator misuse that a test makes on purpose. Everything counted while
// it lives is accepted when it is destroyed, so the listener below lets it
// pass; the test checks Count() itself.
class ExpectedAllocatorMisuse {
public:
    ExpectedAllocatorMisuse();
    ~ExpectedAllocatorMisuse();
    ExpectedAllocatorMisuse(const ExpectedAllocatorMisuse&) = delete;
    ExpectedAllocatorMisuse& operator=(const ExpectedAllocatorMisuse&) = delete;

    // Misuse counted since it was made.
    long Count() const;

private:
    long m_start;
};

// Fails the running test when the allocator counted misuse during it that
// no ExpectedAllocatorMisuse accepted. The test main installs one.
class AllocatorMisuseListener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& test) override;
    void OnTestEnd(const testing::TestInfo& test) override;

private:
    long m_errorsAtStart = 0;
    long m_acceptedAtStart = 0;
};

} // namespace VemoTest
