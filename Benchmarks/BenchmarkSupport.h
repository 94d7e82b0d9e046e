// BenchmarkSupport.h - what the benchmarks share: stand-ins that answer at
// once, a call log kept from growing, the unload as the host calls it, and
// tasks timed side by side, one call at a time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "DBToolsScript.h"
#include "UnloadHarness.h"

namespace KarvelBenchmarks {

// For the life of one benchmark: the stand-in tools in script mode (every
// result 0, no messages) and both machine lookups answering one address, so
// that the unload keeps the caller's DBF and no lookup asks the system for
// its network interfaces, as only the stand-in does it.
class QuietStandIns {
public:
    QuietStandIns();
    ~QuietStandIns();
    QuietStandIns(const QuietStandIns&) = delete;
    QuietStandIns& operator=(const QuietStandIns&) = delete;
};

// The stand-in tools log every call they get, and the log only grows until
// it is reset. This resets it every so many iterations, with the timer
// stopped; the reset also keeps the tools in script mode.
class CallLogTrimmer {
public:
    explicit CallLogTrimmer(benchmark::State& state) : m_state(state) {}

    void AfterIteration() {
        if (++m_iterations % kIterationsPerReset != 0)
            return;
        m_state.PauseTiming();
        DBToolsScript::Reset();
        m_state.ResumeTiming();
    }

private:
    // Enough to hide the cost of stopping the timer, few enough to keep the
    // log within a few megabytes.
    static constexpr long kIterationsPerReset = 1000;

    benchmark::State& m_state;
    long m_iterations = 0;
};

// The seven parameters that the unload reads, as the last ones of a
// connection string; the engine form of what DBUnload then gets.
constexpr char kUnloadParameters[] =
    "UID=dba;PWD=sql;DBF=C:\\data\\books.db;CommLinks=tcpip;ServerName=books;ENG=books;DBN=books";
constexpr char kUnloadConnection[] = "UID=dba;PWD=sql;DBF=C:\\data\\books.db;ENG=books;DBN=books";

// Karvel::UnloadPreSA10Database as the host calls it, on quiet stand-ins,
// with `connectionString` and fixed directories and path. The first call is
// made at once and checked: it must succeed and hand DBUnload
// kUnloadConnection, as a refused unload would pass for a fast one.
class CheckedUnload {
public:
    explicit CheckedUnload(const std::string& connectionString);
    CheckedUnload(const CheckedUnload&) = delete;
    CheckedUnload& operator=(const CheckedUnload&) = delete;

    // Whether the first call did as it should; Call is worth timing only then.
    bool Checked() const { return m_checked; }
    static constexpr const char* kCheckFailed =
        "the unload did not hand DBUnload the expected connection string, or failed";

    void Call();

    // The blocks that one call takes from the string allocator and the
    // memory manager, on either thread.
    long CountAllocations();

    // The connection string's characters, as the unload reads them.
    const char* Connection() const { return m_unload.ConnectionString().GetData(); }

private:
    QuietStandIns m_standIns;
    Testing::HostUnload m_unload;
    bool m_checked = false;
};

// One CheckedUnload per iteration. Counters: the connection string's bytes, and
// the blocks one call takes from the string allocator and the memory manager.
void RunUnloads(benchmark::State& state, const std::string& connectionString);

// Tasks timed one call at a time, in rounds that call every task once, so
// that all of them meet the machine in the same state: the ratio of their
// medians holds while the machine's speed drifts, as it does between
// benchmarks run one after the other. Each round starts one task further
// on, so that no task always follows the same other.
class InterleavedTimes {
public:
    // The task's number, counted from 0.
    std::size_t Add(std::function<void()> task);

    // One call of each task, each timed by the steady clock.
    void Round();

    // The median of the task's times so far, in nanoseconds.
    double Median(std::size_t task) const;

private:
    std::vector<std::function<void()>> m_tasks;
    std::vector<std::vector<double>> m_times;
    std::size_t m_rounds = 0;
};

} // namespace KarvelBenchmarks
