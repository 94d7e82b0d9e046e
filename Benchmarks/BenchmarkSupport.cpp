// BenchmarkSupport.cpp - quiet stand-ins, the unload as the host calls it,
// and tasks timed side by side.
#include "BenchmarkSupport.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Status.h"
#include "VemoStandIn.h"

namespace KarvelBenchmarks {

namespace {

constexpr char kMachineAddress[] = "10.0.0.1";

// The folders and the path of a migration; the connection string varies.
Testing::Arguments MigrationArguments(const std::string& connectionString) {
    Testing::Arguments arguments;
    arguments.reloadDirectory = "C:\\migration";
    arguments.unloadDirectory = "C:\\migration\\data";
    arguments.connectionString = connectionString;
    // The same file as DBF in kUnloadParameters, so kUnloadConnection names the right path
    // whichever of the two the unload takes.
    arguments.databasePath = "C:\\data\\books.db";
    return arguments;
}

} // namespace

QuietStandIns::QuietStandIns() {
    // Without a script the stand-in tools may do real work; Reset gives them
    // the one that does nothing.
    DBToolsScript::Reset();
    VemoStandIn::SetMachineIPAddress(kMachineAddress);
    VemoStandIn::SetPathMachineIPAddress(kMachineAddress);
}

// The settings belong to the process, not to the object: with two alive, as in LookupInterleaved,
// the first one destroyed clears the addresses for both.
QuietStandIns::~QuietStandIns() {
    DBToolsScript::Reset();
    VemoStandIn::SetMachineIPAddress(nullptr);
    VemoStandIn::SetPathMachineIPAddress(nullptr);
}

// m_standIns is declared before m_unload, so the tools are already quiet when the harness is
// built, and stay so until it is gone.
CheckedUnload::CheckedUnload(const std::string& connectionString) : m_unload(MigrationArguments(connectionString)) {
    Testing::Outcome outcome = m_unload.Run();
    m_checked = outcome.code == Util::Status::GetSucceeded().GetCode() &&
                outcome.unload.connectionString == std::string(kUnloadConnection);
    // Drops the checked call from the log, so that later calls start on an empty one.
    DBToolsScript::Reset();
}

void CheckedUnload::Call() {
    Util::Status status = m_unload.Call();
    benchmark::DoNotOptimize(status);
}

long CheckedUnload::CountAllocations() {
    // Cleared right before the call, so that events from setup and from the first call stay out of
    // the count.
    VemoStandIn::ClearAllocatorEvents();
    Call();
    long allocations = 0;
    for (long event = 0; event < VemoStandIn::GetAllocatorEventCount(); ++event) {
        VemoStandIn::AllocatorEventKind kind = VemoStandIn::GetAllocatorEvent(event).kind;
        if (kind == VemoStandIn::AllocatorEventKind::StringAllocate ||
            kind == VemoStandIn::AllocatorEventKind::Allocate)
            ++allocations;
    }
    DBToolsScript::Reset();
    return allocations;
}

void RunUnloads(benchmark::State& state, const std::string& connectionString) {
    CheckedUnload unload(connectionString);
    if (!unload.Checked()) {
        state.SkipWithError(CheckedUnload::kCheckFailed);
        return;
    }
    // Counted ahead of the loop, which keeps the extra call and the walk over its events out of
    // the timing.
    long allocations = unload.CountAllocations();

    CallLogTrimmer trimmer(state);
    for (auto _ : state) {
        unload.Call();
        trimmer.AfterIteration();
    }
    state.counters["bytes"] = static_cast<double>(connectionString.size());
    state.counters["allocations"] = static_cast<double>(allocations);
}

// Both vectors grow together, so one number finds a task and its times. Whatever a task captures
// by reference must outlive the last Round.
std::size_t InterleavedTimes::Add(std::function<void()> task) {
    m_tasks.push_back(std::move(task));
    m_times.emplace_back();
    return m_tasks.size() - 1;
}

void InterleavedTimes::Round() {
    using Clock = std::chrono::steady_clock;
    std::size_t count = m_tasks.size();
    for (std::size_t step = 0; step < count; ++step) {
        // With three tasks the rounds run 0 1 2, then 1 2 0, then 2 0 1, then 0 1 2 again. Without
        // tasks the loop body, and so the division by zero, is never reached.
        std::size_t task = (m_rounds + step) % count;
        Clock::time_point start = Clock::now();
        m_tasks[task]();
        Clock::time_point end = Clock::now();
        // Stored after the end is read, so a growing vector costs the task nothing.
        m_times[task].push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    ++m_rounds;
}

double InterleavedTimes::Median(std::size_t task) const {
    // A copy, since nth_element reorders what it works on.
    std::vector<double> times = m_times[task];
    if (times.empty())
        return 0;
    std::size_t middle = times.size() / 2;
    std::nth_element(times.begin(), times.begin() + middle, times.end());
    if (times.size() % 2 == 1)
        return times[middle];
    double above = times[middle];
    // nth_element leaves nothing larger before the middle, so the lower neighbour is the largest
    // there. For 40, 10, 30, 20 the middle is index 2: above is 30, below 20, the median 25. An
    // even count is at least 2 here, so the range is never empty.
    double below = *std::max_element(times.begin(), times.begin() + middle);
    return (below + above) / 2;
}

} // namespace KarvelBenchmarks
