// AllocationFailureSweep.h - an operation run with each of its allocations
// failing in turn, every round checked for blocks it left alive.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace Testing {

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
//   Testing::AllocationFailureSweep sweep;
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

} // namespace Testing
