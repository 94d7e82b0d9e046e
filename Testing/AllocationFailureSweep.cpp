// AllocationFailureSweep.cpp - the sweep and the stand-in's allocations as
// its default injector.
#include "AllocationFailureSweep.h"

#include "VemoStandIn.h"

namespace Testing {

namespace {

class StandInInjector final : public FailureInjector {
public:
    void FailNth(long nth) override { VemoStandIn::FailAllocation(nth); }
    bool IsPending() const override { return VemoStandIn::IsAllocationFailurePending(); }
};

} // namespace

FailureInjector& StandInAllocations() {
    static StandInInjector injector;
    return injector;
}

AllocationFailureSweep::AllocationFailureSweep(FailureInjector& injector) : m_injector(injector) {}

AllocationFailureSweep::~AllocationFailureSweep() {
    m_injector.FailNth(0);
}

bool AllocationFailureSweep::Next() {
    if (m_done)
        return false;
    if (m_nth > 0) {
        EXPECT_TRUE(m_ran) << Describe() << ": the round never ran its operation";
        EXPECT_EQ(VemoStandIn::GetLiveBlockCount() - m_liveAtStart, 0) << Describe() << ": blocks left alive";
        if (!m_failed) {
            m_done = true;
            return false;
        }
    }
    ++m_nth;
    m_ran = false;
    m_failed = false;
    m_liveAtStart = VemoStandIn::GetLiveBlockCount();
    return true;
}

std::string AllocationFailureSweep::Describe() const {
    return "allocation " + std::to_string(m_nth) + " made to fail";
}

AllocationFailureSweep::Injection::Injection(AllocationFailureSweep& sweep) : m_sweep(sweep) {
    // A second Run would count the round's allocations from 1 again.
    EXPECT_FALSE(m_sweep.m_ran) << m_sweep.Describe() << ": one Run per round";
    m_sweep.m_ran = true;
    m_sweep.m_injector.FailNth(m_sweep.m_nth);
}

AllocationFailureSweep::Injection::~Injection() {
    // Read before turning it off: turning it off ends the pending failure too.
    m_sweep.m_failed = !m_sweep.m_injector.IsPending();
    m_sweep.m_injector.FailNth(0);
    if (m_sweep.m_failed)
        ++m_sweep.m_failedRounds;
}

} // namespace Testing
