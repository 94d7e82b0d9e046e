// VemoTestSupport.cpp - helpers shared by the test programs.
#include "VemoTestSupport.h"

#include <atomic>

namespace VemoTest {

namespace {

// Misuse accepted by ExpectedAllocatorMisuse over the whole run.
std::atomic<long> g_acceptedMisuse{0};

} // namespace

} // namespace VemoTest

namespace VemoStandIn {

// A field added to RecordedDiagnostic must be added here and to PrintTo as well. Otherwise records
// that differ only in it compare equal, or fail to compare with no visible difference in the
// printed text.
bool operator==(const RecordedDiagnostic& a, const RecordedDiagnostic& b) {
    return a.kind == b.kind && a.level == b.level && a.eventType == b.eventType && a.file == b.file &&
           a.line == b.line && a.function == b.function && a.signature == b.signature && a.message == b.message &&
           a.failed == b.failed && a.statusCode == b.statusCode;
}

void PrintTo(const RecordedDiagnostic& diagnostic, std::ostream* out) {
    *out << KindName(diagnostic.kind) << " level " << diagnostic.level << " event " << diagnostic.eventType << " "
         << diagnostic.file << "(" << diagnostic.line << ") " << diagnostic.function << " [" << diagnostic.signature
         << "]: \"" << diagnostic.message << "\" failed=" << diagnostic.failed
         << " status=" << diagnostic.statusCode;
}

} // namespace VemoStandIn

namespace VemoTest {

DiagnosticRecorder::DiagnosticRecorder() {
    // Removal matches on both the function and the context, so the destructor has to pass this
    // same pair. Registering the object's own address also means it must not move while it lives.
    VemoStandIn::AddDiagnosticObserver(&DiagnosticRecorder::Observe, this);
}

DiagnosticRecorder::~DiagnosticRecorder() {
    // Removal waits for observer calls running on other threads, so none of them can still be
    // appending to m_records when the members are destroyed after this body.
    VemoStandIn::RemoveDiagnosticObserver(&DiagnosticRecorder::Observe, this);
}

std::vector<RecordedDiagnostic> DiagnosticRecorder::Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The returned copy is made before the lock is released, so a report from another thread can't
    // change the vector halfway through.
    return m_records;
}

void DiagnosticRecorder::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

void DiagnosticRecorder::Observe(const VemoStandIn::Diagnostic& diagnostic, void* context) {
    DiagnosticRecorder* recorder = static_cast<DiagnosticRecorder*>(context);
    // The diagnostic's message can point into a string local to the reporting function, so it is
    // turned into a record during the call. The lock is needed just for the append.
    RecordedDiagnostic record = VemoStandIn::Record(diagnostic);
    std::lock_guard<std::mutex> lock(recorder->m_mutex);
    recorder->m_records.push_back(record);
}

void ResetStandIn() {
    VemoStandIn::SetVerifyAnswer(false);
    VemoStandIn::SetAssertAnswer(false);
    VemoStandIn::FailAllocation(0);
    VemoStandIn::SetStringAllocatorGranularity(1);
    VemoStandIn::SetMachineIPAddress(nullptr);
    VemoStandIn::SetPathMachineIPAddress(nullptr);
    // With 0 the runner runs its commands; any other value is returned as the answer without
    // running the command.
    VemoStandIn::SetRunnerFailure(0);
    // Null brings back the VEMO_LOG_FILE environment variable as the source of the path. An empty
    // string would not: it counts as a path that was set, and keeps the variable from being read.
    VemoStandIn::SetLogFile(nullptr);
}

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

// For an operation with two allocations, rounds 1 and 2 fail, round 3 runs whole, and the fourth
// call returns false with FailedRounds() at 2.
bool AllocationFailureSweep::Next() {
    if (m_done)
        return false;
    if (m_nth > 0) {
        // A round without a Run leaves m_failed false, so the sweep also ends below instead of
        // looping forever.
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
    // The baseline is taken afresh for each round, so blocks left by one round are not reported
    // again in the next.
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
    // Counting starts here, so allocations made while setting up the round before Run don't use up
    // the count.
    m_sweep.m_injector.FailNth(m_sweep.m_nth);
}

AllocationFailureSweep::Injection::~Injection() {
    // Read before turning it off: turning it off ends the pending failure too.
    m_sweep.m_failed = !m_sweep.m_injector.IsPending();
    m_sweep.m_injector.FailNth(0);
    if (m_sweep.m_failed)
        ++m_sweep.m_failedRounds;
}

ExpectedAllocatorMisuse::ExpectedAllocatorMisuse() : m_start(VemoStandIn::GetAllocatorErrorCount()) {}

ExpectedAllocatorMisuse::~ExpectedAllocatorMisuse() {
    // Keep the lifetimes of these objects apart: two alive at once would each accept the same
    // misuse, and the total would be too high.
    g_acceptedMisuse += Count();
}

long ExpectedAllocatorMisuse::Count() const {
    return VemoStandIn::GetAllocatorErrorCount() - m_start;
}

void AllocatorMisuseListener::OnTestStart(const testing::TestInfo& /*test*/) {
    // Both counters run on through the whole program, so the test's own share is the difference
    // from these two values.
    m_errorsAtStart = VemoStandIn::GetAllocatorErrorCount();
    m_acceptedAtStart = g_acceptedMisuse.load();
}

void AllocatorMisuseListener::OnTestEnd(const testing::TestInfo& /*test*/) {
    long counted = VemoStandIn::GetAllocatorErrorCount() - m_errorsAtStart;
    long accepted = g_acceptedMisuse.load() - m_acceptedAtStart;
    // If the error count went from 5 to 8 and 2 were accepted, 1 is reported. Acceptance happens
    // in a destructor, so the accepting object must be gone before the test ends.
    if (counted > accepted) {
        ADD_FAILURE() << "allocator misuse during this test (" << counted - accepted
                      << " time(s)); the latest: " << VemoStandIn::GetLastAllocatorError();
    }
}

} // namespace VemoTest
