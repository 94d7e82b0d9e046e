// AllocatorMisuseListener.cpp - the stand-in allocator's misuse counts, per
// test.
#include "AllocatorMisuseListener.h"

#include <atomic>

#include "VemoStandIn.h"

namespace Testing {

namespace {

// Misuse accepted by ExpectedAllocatorMisuse over the whole run.
std::atomic<long> g_acceptedMisuse{0};

} // namespace

// Both classes work by difference: each notes the allocator's running error count when it starts
// and subtracts it later. An expectation adds its difference to a shared total when it is
// destroyed, and the listener compares that total's growth during a test with the growth of the
// error count. So an expectation must be gone before its test ends.
ExpectedAllocatorMisuse::ExpectedAllocatorMisuse() : m_start(VemoStandIn::GetAllocatorErrorCount()) {}

ExpectedAllocatorMisuse::~ExpectedAllocatorMisuse() {
    g_acceptedMisuse += Count();
}

long ExpectedAllocatorMisuse::Count() const {
    return VemoStandIn::GetAllocatorErrorCount() - m_start;
}

void AllocatorMisuseListener::OnTestStart(const testing::TestInfo& /*test*/) {
    m_errorsAtStart = VemoStandIn::GetAllocatorErrorCount();
    m_acceptedAtStart = g_acceptedMisuse.load();
}

void AllocatorMisuseListener::OnTestEnd(const testing::TestInfo& /*test*/) {
    long counted = VemoStandIn::GetAllocatorErrorCount() - m_errorsAtStart;
    long accepted = g_acceptedMisuse.load() - m_acceptedAtStart;
    // With 3 counted and 2 accepted, the test fails and reports 1.
    if (counted > accepted) {
        ADD_FAILURE() << "allocator misuse during this test (" << counted - accepted
                      << " time(s)); the latest: " << VemoStandIn::GetLastAllocatorError();
    }
}

} // namespace Testing
