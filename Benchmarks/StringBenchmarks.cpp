// StringBenchmarks.cpp - Util::TString against std::string: a large text
// built piece by piece (against a std::string grown as it goes, one
// reserved up front, and the bare copy of the pieces into a touched
// buffer), and a large text copied, once shared and once with a write that
// makes the copy clone its block. TString's blocks come from the stand-in
// VemoUtilities.dll, so its figures include that allocator.
#include "BenchmarkSupport.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "TString.h"

namespace {

constexpr size_t kTextLength = 1 << 20;
constexpr char kPiece[] = "0123456789abcdef";
constexpr size_t kPieceLength = sizeof kPiece - 1;
constexpr size_t kPieces = kTextLength / kPieceLength;

// How often a text's storage grew while it was built, and the bytes of text
// it held then, which a growth must carry to the new storage unless the
// allocator can grow a block where it lies (std::allocator never does; the
// stand-in's memory manager does from 4 KB on, where the C runtime can): the
// growth policy's own cost, whatever the allocator.
struct Growth {
    long growths = 0;
    double carriedBytes = 0;
    bool built = true;
};

void ReportGrowth(benchmark::State& state, const Growth& growth) {
    if (!growth.built) {
        state.SkipWithError("the string allocator gave no block");
        return;
    }
    state.counters["growths"] = static_cast<double>(growth.growths);
    state.counters["carried_bytes"] = growth.carriedBytes;
}

std::uint32_t BlockSize(const Util::TString<>& text) {
    return Util::TStringHeader::Of(const_cast<char*>(text.GetData()))->allocSize;
}

// One build, outside the timing, watched block by block. The first piece
// leaves the shared empty block for a fresh one, which moves no text.
Growth TStringGrowth() {
    Growth growth;
    Util::TString<> text;
    std::uint32_t blockSize = BlockSize(text);
    for (size_t piece = 0; piece < kPieces; ++piece) {
        int length = text.GetLength();
        if (!text.Append(kPiece)) {
            growth.built = false;
            return growth;
        }
        if (BlockSize(text) != blockSize && length > 0) {
            ++growth.growths;
            growth.carriedBytes += length;
        }
        blockSize = BlockSize(text);
    }
    return growth;
}

Growth StdStringGrowth() {
    Growth growth;
    std::string text;
    for (size_t piece = 0; piece < kPieces; ++piece) {
        size_t capacity = text.capacity();
        size_t length = text.size();
        text += kPiece;
        if (text.capacity() != capacity && length > 0) {
            ++growth.growths;
            growth.carriedBytes += static_cast<double>(length);
        }
    }
    return growth;
}

// ---- A large text built piece by piece ----------------------------------------------

void AppendTString(benchmark::State& state) {
    for (auto _ : state) {
        Util::TString<> text;
        for (size_t piece = 0; piece < kPieces; ++piece) {
            if (!text.Append(kPiece)) {
                state.SkipWithError("the string allocator gave no block");
                return;
            }
        }
        benchmark::DoNotOptimize(text.GetData());
    }
    ReportGrowth(state, TStringGrowth());
}

void AppendStdString(benchmark::State& state) {
    for (auto _ : state) {
        std::string text;
        for (size_t piece = 0; piece < kPieces; ++piece)
            text += kPiece;
        benchmark::DoNotOptimize(text.data());
    }
    ReportGrowth(state, StdStringGrowth());
}

// The two builds side by side: single builds in turn, within one process,
// the ratio of their medians as a counter. Both pay for fresh pages alike.
void AppendInterleaved(benchmark::State& state) {
    bool built = true;
    KarvelBenchmarks::InterleavedTimes times;
    std::size_t tstring = times.Add([&built] {
        Util::TString<> text;
        for (size_t piece = 0; piece < kPieces; ++piece)
            built = text.Append(kPiece) && built;
        benchmark::DoNotOptimize(text.GetData());
    });
    std::size_t stdString = times.Add([] {
        std::string text;
        for (size_t piece = 0; piece < kPieces; ++piece)
            text += kPiece;
        benchmark::DoNotOptimize(text.data());
    });
    // The floors: a string that never grows, and the bytes copied alone into
    // storage whose pages are already the process's, so that neither growth
    // nor the kernel's first touch of a page is in the figure.
    std::size_t reserved = times.Add([] {
        std::string text;
        text.reserve(kTextLength);
        for (size_t piece = 0; piece < kPieces; ++piece)
            text += kPiece;
        benchmark::DoNotOptimize(text.data());
    });
    std::vector<char> touched(kTextLength, '\0');
    std::size_t copied = times.Add([&touched] {
        char* at = touched.data();
        for (size_t piece = 0; piece < kPieces; ++piece, at += kPieceLength)
            std::memcpy(at, kPiece, kPieceLength);
        benchmark::DoNotOptimize(touched.data());
        benchmark::ClobberMemory();
    });
    for (auto _ : state)
        times.Round();
    if (!built) {
        state.SkipWithError("the string allocator gave no block");
        return;
    }
    state.counters["tstring_us"] = times.Median(tstring) / 1e3;
    state.counters["std_string_us"] = times.Median(stdString) / 1e3;
    state.counters["reserved_us"] = times.Median(reserved) / 1e3;
    state.counters["memcpy_us"] = times.Median(copied) / 1e3;
    state.counters["tstring_per_std_string"] = times.Median(tstring) / times.Median(stdString);
    state.counters["tstring_per_reserved"] = times.Median(tstring) / times.Median(reserved);
    state.counters["tstring_per_memcpy"] = times.Median(tstring) / times.Median(copied);
}

// ---- A large text copied ---------------------------------------------------------------

const std::string& LargeText() {
    static const std::string text(kTextLength, 'x');
    return text;
}

void CopyTStringShared(benchmark::State& state) {
    Util::TString<> source(LargeText().c_str());
    if (Util::TString<>(source).GetData() != source.GetData()) {
        state.SkipWithError("the copy did not share the block");
        return;
    }
    for (auto _ : state) {
        Util::TString<> copy(source);
        benchmark::DoNotOptimize(copy.GetData());
    }
}

// The write is the only one that keeps the text: one character appended.
void CopyTStringThenWrite(benchmark::State& state) {
    Util::TString<> source(LargeText().c_str());
    for (auto _ : state) {
        Util::TString<> copy(source);
        if (!copy.Append("y") || copy.GetData() == source.GetData()) {
            state.SkipWithError("the written copy did not take a block of its own");
            return;
        }
        benchmark::DoNotOptimize(copy.GetData());
        benchmark::ClobberMemory();
    }
}

void CopyStdString(benchmark::State& state) {
    const std::string& source = LargeText();
    for (auto _ : state) {
        std::string copy(source);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void CopyStdStringThenWrite(benchmark::State& state) {
    const std::string& source = LargeText();
    for (auto _ : state) {
        std::string copy(source);
        copy += "y";
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(AppendTString)->Name("String/Append/TString")->Unit(benchmark::kMicrosecond);
BENCHMARK(AppendStdString)->Name("String/Append/StdString")->Unit(benchmark::kMicrosecond);
// 100 rounds: five seconds while a TString build takes 50 ms, much less once it does not.
BENCHMARK(AppendInterleaved)
    ->Name("String/Append/Interleaved")
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CopyTStringShared)->Name("String/Copy/TStringShared")->Unit(benchmark::kNanosecond);
BENCHMARK(CopyTStringThenWrite)->Name("String/Copy/TStringThenWrite")->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyStdString)->Name("String/Copy/StdString")->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyStdStringThenWrite)->Name("String/Copy/StdStringThenWrite")->Unit(benchmark::kMicrosecond);

} // namespace
