// VemoTestSupport.h - what programs that steer the stand-in VemoUtilities.dll
// share: recorded diagnostics, the stand-in's start state and live blocks.
// It needs no test framework, so the fuzz targets and the benchmarks use it too.
#pragma once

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

namespace Testing {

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

} // namespace Testing
