// ConnectionStringBenchmarks.cpp - the connection-string lookup on long
// texts, reached through the unload: the seven parameters it reads stand at
// the end, behind other parameters, so that every lookup scans the text.
// Beside it, one pass of std::string_view::find over the same text, and
// texts that hold the first key again and again where it does not count.
#include "BenchmarkSupport.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// The last of the seven keys in the text.
constexpr char kLastKey[] = "DBN";

// A connection string of exactly `length` bytes (never shorter than the
// seven parameters): parameters of no interest, then the seven. The filler
// holds none of the keys in any letter case, so each lookup finds its key
// only at the end; an occurrence that did not count would start the search
// again behind it.
std::string ConnectionStringOfLength(size_t length) {
    std::string parameters = KarvelBenchmarks::kUnloadParameters;
    if (length <= parameters.size())
        return parameters;
    std::string text;
    size_t fillerLength = length - parameters.size();
    char parameter[32];
    for (int i = 0; text.size() < fillerLength; ++i) {
        std::snprintf(parameter, sizeof parameter, "Option%06d=abcdefghij;", i);
        text += parameter;
    }
    text.resize(fillerLength);
    // A key counts only after a separator.
    text.back() = ';';
    return text + parameters;
}

// The same, but the filler is "UIDx" over and over: every four bytes the
// lookup of UID finds its key, sees that it is no parameter, and searches on
// from there: 65 536 searches for each 256 KB. A search that measured the
// whole text on every call would make the lookup quadratic; its cost per
// byte must stay the same as the text grows.
std::string NearMissConnectionStringOfLength(size_t length) {
    std::string parameters = KarvelBenchmarks::kUnloadParameters;
    if (length <= parameters.size())
        return parameters;
    std::string text;
    size_t fillerLength = length - parameters.size();
    while (text.size() < fillerLength)
        text += "UIDx";
    text.resize(fillerLength);
    text.back() = ';';
    return text + parameters;
}

void LookupThroughUnload(benchmark::State& state) {
    KarvelBenchmarks::RunUnloads(state, ConnectionStringOfLength(static_cast<size_t>(state.range(0))));
}

void NearMissLookupThroughUnload(benchmark::State& state) {
    KarvelBenchmarks::RunUnloads(state, NearMissConnectionStringOfLength(static_cast<size_t>(state.range(0))));
}

void LookupStringViewFind(benchmark::State& state) {
    std::string text = ConnectionStringOfLength(static_cast<size_t>(state.range(0)));
    std::string_view view(text);
    // Found in the filler, the key would end the pass early.
    if (view.find(kLastKey) < text.size() - std::string_view(KarvelBenchmarks::kUnloadParameters).size()) {
        state.SkipWithError("the filler holds the last key");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(view.data());
        benchmark::DoNotOptimize(view.find(kLastKey));
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

// Passes of the find that make one timed call. A single pass right after an
// unload, whose thread lets the processor idle, reads the text from caches
// further away than the lookup's later passes do, and would flatter the
// lookup; passes in a row cost what a pass in Lookup/StringViewFind costs.
constexpr int kFindPassesPerCall = 8;

// The lookup part and one find pass side by side: single calls in turn of
// the unload on the long text, of the unload on the seven parameters alone,
// and of std::string_view::find of the last key over the long text's own
// characters, the bytes that the lookup reads. The lookup part is the
// difference of the two unloads' medians.
void LookupInterleaved(benchmark::State& state) {
    std::string text = ConnectionStringOfLength(static_cast<size_t>(state.range(0)));
    KarvelBenchmarks::CheckedUnload longUnload(text);
    KarvelBenchmarks::CheckedUnload shortUnload(KarvelBenchmarks::kUnloadParameters);
    if (!longUnload.Checked() || !shortUnload.Checked()) {
        state.SkipWithError(KarvelBenchmarks::CheckedUnload::kCheckFailed);
        return;
    }
    std::string_view view(longUnload.Connection(), text.size());
    if (view.find(kLastKey) < text.size() - std::string_view(KarvelBenchmarks::kUnloadParameters).size()) {
        state.SkipWithError("the filler holds the last key");
        return;
    }
    KarvelBenchmarks::InterleavedTimes times;
    std::size_t withFiller = times.Add([&longUnload] { longUnload.Call(); });
    std::size_t alone = times.Add([&shortUnload] { shortUnload.Call(); });
    std::size_t find = times.Add([view] {
        for (int pass = 0; pass < kFindPassesPerCall; ++pass) {
            benchmark::DoNotOptimize(view.data());
            benchmark::DoNotOptimize(view.find(kLastKey));
        }
    });
    KarvelBenchmarks::CallLogTrimmer trimmer(state);
    for (auto _ : state) {
        times.Round();
        trimmer.AfterIteration();
    }
    double lookup = times.Median(withFiller) - times.Median(alone);
    double findPass = times.Median(find) / kFindPassesPerCall;
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["lookup_us"] = lookup / 1e3;
    state.counters["find_us"] = findPass / 1e3;
    state.counters["lookup_per_find"] = lookup / findPass;
}

BENCHMARK(LookupThroughUnload)
    ->Name("Lookup/Unload")
    ->Arg(1 << 10)
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(NearMissLookupThroughUnload)
    ->Name("Lookup/NearMiss")
    ->Arg(1 << 18)
    ->Arg(1 << 19)
    ->Arg(1 << 20)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupStringViewFind)
    ->Name("Lookup/StringViewFind")
    ->Arg(1 << 10)
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);
// 200 rounds: a few seconds while the lookup takes milliseconds.
BENCHMARK(LookupInterleaved)
    ->Name("Lookup/Interleaved")
    ->Arg(1 << 20)
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
