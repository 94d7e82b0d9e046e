// BenchmarkSupport.h - what the benchmarks share: stand-ins that answer at
// once, a call log kept from growing, and the unload as the host calls it.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "DBToolsScript.h"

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

// One Karvel::UnloadPreSA10Database per iteration on quiet stand-ins, with
// `connectionString` and fixed directories and path. A first call outside
// the timing must succeed and hand DBUnload kUnloadConnection, or the
// benchmark stops with an error: a refused unload would pass for a fast one.
// Counters: the connection string's bytes, and the blocks one call takes
// from the string allocator and the memory manager.
void RunUnloads(benchmark::State& state, const std::string& connectionString);

} // namespace KarvelBenchmarks
