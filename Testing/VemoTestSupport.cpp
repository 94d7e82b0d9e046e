// VemoTestSupport.cpp - the recorder of the stand-in's diagnostics and the
// reset of its steering.
#include "VemoTestSupport.h"

namespace VemoStandIn {

// A field added to RecordedDiagnostic must be added here and in PrintTo, or two records that
// differ in it compare equal.
bool operator==(const RecordedDiagnostic& a, const RecordedDiagnostic& b) {
    return a.kind == b.kind && a.level == b.level && a.eventType == b.eventType && a.file == b.file &&
           a.line == b.line && a.function == b.function && a.signature == b.signature && a.message == b.message &&
           a.failed == b.failed && a.statusCode == b.statusCode;
}

void PrintTo(const RecordedDiagnostic& diagnostic, std::ostream* out) {
    *out << KindName(diagnostic.kind) << " level " << diagnostic.level << " event " << diagnostic.eventType << " "
         << diagnostic.file << "(" << diagnostic.line << ") " << diagnostic.function << " [" << diagnostic.signature
         << "]: \"" << diagnostic.message << "\" failed=" << diagnostic.failed << " status=" << diagnostic.statusCode;
}

} // namespace VemoStandIn

namespace Testing {

DiagnosticRecorder::DiagnosticRecorder() {
    // The members are already made here, so a diagnostic that arrives at once finds a working
    // mutex. The destructor must pass the same pair to unregister.
    VemoStandIn::AddDiagnosticObserver(&DiagnosticRecorder::Observe, this);
}

DiagnosticRecorder::~DiagnosticRecorder() {
    VemoStandIn::RemoveDiagnosticObserver(&DiagnosticRecorder::Observe, this);
}

// Returns a copy made under the lock, since another thread may append while the caller reads.
std::vector<RecordedDiagnostic> DiagnosticRecorder::Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

void DiagnosticRecorder::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

// Static, because the observer is a plain function pointer; the context leads back to the
// recorder. The record is built before locking, so threads wait only for the append.
void DiagnosticRecorder::Observe(const VemoStandIn::Diagnostic& diagnostic, void* context) {
    DiagnosticRecorder* recorder = static_cast<DiagnosticRecorder*>(context);
    RecordedDiagnostic record = VemoStandIn::Record(diagnostic);
    std::lock_guard<std::mutex> lock(recorder->m_mutex);
    recorder->m_records.push_back(record);
}

// A new steering setter needs its start value here, or StandInDefaults would let it leak into the
// next test. The tools' script and log are not touched: the fixture resets those itself.
void ResetStandIn() {
    VemoStandIn::SetVerifyAnswer(false);
    VemoStandIn::SetAssertAnswer(false);
    VemoStandIn::FailAllocation(0);
    VemoStandIn::SetStringAllocatorGranularity(1);
    VemoStandIn::SetMachineIPAddress(nullptr);
    VemoStandIn::SetPathMachineIPAddress(nullptr);
    VemoStandIn::SetRunnerFailure(0);
    VemoStandIn::SetLogFile(nullptr);
}

} // namespace Testing
