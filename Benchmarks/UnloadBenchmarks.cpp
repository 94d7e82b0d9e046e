// UnloadBenchmarks.cpp - one unload on tools that do nothing, against the
// floor that the unload's design imposes: dbtool9a.dll loaded, its three
// entry points looked up and the module freed, on a worker thread that the
// runner starts and joins, inside the DBToolsInit / DBToolsFini bracket on
// dbtool9.dll. The floor's parts, and the work of the unload beyond it, are
// measured one by one as well.
#include "BenchmarkSupport.h"

#include <cstddef>

#include "AsynchronousOperation.h"
#include "DBTools.h"
#include "TString.h"
#include "Win32.h"

namespace {

using KarvelBenchmarks::CallLogTrimmer;
using KarvelBenchmarks::QuietStandIns;

// The value the library gives the runner; the runner alone knows its meaning.
constexpr unsigned long kRunnerSetting = 100;

constexpr char kNoUnloadTools[] = "dbtool9a.dll did not load, or lacks an entry point";

// dbtool9a.dll loaded by its name, its entry points looked up, the module
// freed. 0, or -1 when a step failed.
long LoadAndFreeUnloadTools() {
    ScopedLibrary module(DB_UNLOAD_TOOLS_MODULE);
    if (!module.is_valid())
        return -1;
    return DBUnloadToolsEntryPoints::Resolve(module).AllFound() ? 0 : -1;
}

struct LoadUnloadToolsCommand {
    long operator()() const { return LoadAndFreeUnloadTools(); }
};

struct EmptyCommand {
    long operator()() const { return 0; }
};

template <typename Functor>
long RunOnWorker(Functor functor) {
    Util::AsynchronousOperation runner(kRunnerSetting);
    return runner.Execute(functor, nullptr);
}

// ---- The unload and its floor ---------------------------------------------------

// One call of the floor: the bracket on dbtool9.dll around a worker that
// loads dbtool9a.dll, looks its entry points up and frees it. The worker's
// answer: 0, or -1 when the module or an entry point was missing.
long FloorOnce() {
    DBToolsInfo toolsInfo = {};
    DBToolsInit(&toolsInfo);
    long answer = RunOnWorker(LoadUnloadToolsCommand());
    DBToolsFini(&toolsInfo);
    return answer;
}

void UnloadKarvel(benchmark::State& state) {
    KarvelBenchmarks::RunUnloads(state, KarvelBenchmarks::kUnloadParameters);
}

void UnloadFloor(benchmark::State& state) {
    QuietStandIns standIns;
    CallLogTrimmer trimmer(state);
    for (auto _ : state) {
        if (FloorOnce() < 0) {
            state.SkipWithError(kNoUnloadTools);
            break;
        }
        trimmer.AfterIteration();
    }
}

// The unload and its floor, single calls in turn within one process, with
// the floor a second time: the floor against itself (A/A) shows what a
// ratio of medians can tell apart. Unload/Karvel and Unload/Floor, timed one
// after the other, met the machine at different moments and their ratio
// swung from one run to the next.
void UnloadInterleaved(benchmark::State& state) {
    KarvelBenchmarks::CheckedUnload unload(KarvelBenchmarks::kUnloadParameters);
    if (!unload.Checked()) {
        state.SkipWithError(KarvelBenchmarks::CheckedUnload::kCheckFailed);
        return;
    }
    if (FloorOnce() < 0) {
        state.SkipWithError(kNoUnloadTools);
        return;
    }
    KarvelBenchmarks::InterleavedTimes times;
    std::size_t karvel = times.Add([&unload] { unload.Call(); });
    std::size_t floor = times.Add([] { benchmark::DoNotOptimize(FloorOnce()); });
    std::size_t floorAgain = times.Add([] { benchmark::DoNotOptimize(FloorOnce()); });
    CallLogTrimmer trimmer(state);
    for (auto _ : state) {
        times.Round();
        trimmer.AfterIteration();
    }
    state.counters["karvel_us"] = times.Median(karvel) / 1e3;
    state.counters["floor_us"] = times.Median(floor) / 1e3;
    state.counters["karvel_per_floor"] = times.Median(karvel) / times.Median(floor);
    state.counters["floor_per_floor"] = times.Median(floorAgain) / times.Median(floor);
}

// ---- The floor's parts --------------------------------------------------------------

void FloorModuleLoad(benchmark::State& state) {
    QuietStandIns standIns;
    for (auto _ : state) {
        if (LoadAndFreeUnloadTools() < 0) {
            state.SkipWithError(kNoUnloadTools);
            break;
        }
    }
}

void FloorWorkerHandOver(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(RunOnWorker(EmptyCommand()));
}

void FloorToolsBracket(benchmark::State& state) {
    QuietStandIns standIns;
    CallLogTrimmer trimmer(state);
    for (auto _ : state) {
        DBToolsInfo toolsInfo = {};
        DBToolsInit(&toolsInfo);
        DBToolsFini(&toolsInfo);
        trimmer.AfterIteration();
    }
}

// ---- What the unload does beyond the floor, apart from its strings -----------------

// The unload loads dbtool9a.dll by its full path, from the folder that
// dbtool9.dll was loaded from: this is the finding of that folder.
void BeyondToolsFolder(benchmark::State& state) {
    char path[32768];
    for (auto _ : state) {
        HMODULE tools = GetModuleHandleA(DB_TOOLS_MODULE);
        DWORD length = GetModuleFileNameA(tools, path, sizeof path);
        if (tools == nullptr || length == 0) {
            state.SkipWithError("dbtool9.dll is not loaded");
            break;
        }
        benchmark::DoNotOptimize(path);
    }
}

// The three calls into the stand-in dbtool9a.dll, which logs them as the
// real tools would not: DBToolsInit, DBUnload with an unload record, DBToolsFini.
// The module stays loaded for the whole benchmark and is freed at its end:
// left loaded, it would make every later load a mere count.
void BeyondUnloadToolsCalls(benchmark::State& state) {
    QuietStandIns standIns;
    ScopedLibrary module(DB_UNLOAD_TOOLS_MODULE);
    DBUnloadToolsEntryPoints entries = DBUnloadToolsEntryPoints::Resolve(module);
    if (!entries.AllFound()) {
        state.SkipWithError(kNoUnloadTools);
        return;
    }
    DBUnloadInfo unloadInfo = {};
    unloadInfo.version = DB_TOOLS_VERSION_NUMBER;
    unloadInfo.connectionString = KarvelBenchmarks::kUnloadConnection;
    unloadInfo.unloadDirectory = "C:\\migration\\data";
    unloadInfo.reloadFileName = "C:\\migration\\reload.sql";
    CallLogTrimmer trimmer(state);
    for (auto _ : state) {
        DBToolsInfo toolsInfo = {};
        if (entries.dbToolsInit(&toolsInfo) == EXIT_OKAY) {
            entries.dbUnload(&unloadInfo);
            entries.dbToolsFini(&toolsInfo);
        }
        trimmer.AfterIteration();
    }
}

// One short string made and released: a block from the stand-in's string
// allocator and back, which the unload does for each of its strings.
void BeyondStringBlock(benchmark::State& state) {
    for (auto _ : state) {
        Util::TString<> text("DBN");
        benchmark::DoNotOptimize(text.GetData());
    }
}

// What starts a thread runs as long as the clock on the wall says, with the
// processor time of the whole process beside it: the calling thread's own
// leaves out the worker's.
BENCHMARK(UnloadKarvel)->Name("Unload/Karvel")->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(UnloadFloor)->Name("Unload/Floor")->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
// 2000 rounds of three calls: about a second.
BENCHMARK(UnloadInterleaved)
    ->Name("Unload/Interleaved")
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorModuleLoad)->Name("Unload/Floor/ModuleLoad")->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorWorkerHandOver)
    ->Name("Unload/Floor/WorkerHandOver")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorToolsBracket)->Name("Unload/Floor/ToolsBracket")->Unit(benchmark::kMicrosecond);
BENCHMARK(BeyondToolsFolder)->Name("Unload/Beyond/ToolsFolder")->Unit(benchmark::kMicrosecond);
BENCHMARK(BeyondUnloadToolsCalls)->Name("Unload/Beyond/UnloadToolsCalls")->Unit(benchmark::kMicrosecond);
BENCHMARK(BeyondStringBlock)->Name("Unload/Beyond/StringBlock")->Unit(benchmark::kMicrosecond);

} // namespace
