// Win32LayerTest.cpp - module loading and the slim lock as the library uses
// them, on either platform.
#include "Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the module calls and the slim lock directly, with expectations that hold on Windows and
// on the POSIX layer alike. The module tests follow a probe library from load to last free, using
// GetModuleHandleA to see whether it is still loaded; each must free what it loads, because the
// others expect to start without it. The lock test runs threads over plain counters that nothing
// but the lock protects.
constexpr char kProbeModule[] = "Win32Probe.dll";
typedef int(WINAPI* ProbeProc)(int);

// A null module asks for the main program's path. On failure the length is 0, so the result is ""
// and the unfilled buffer is not read.
std::string ModuleFileName(HMODULE module) {
    char buffer[1024];
    DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
    return std::string(buffer, length);
}

TEST(Win32Layer, LoadsAModuleBesideTheProgramAndFindsItsDecoratedExport) {
    ASSERT_EQ(GetModuleHandleA(kProbeModule), nullptr) << "loaded before the test loaded it";

    HMODULE module = LoadLibraryA(kProbeModule);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleA(kProbeModule), module);

    auto probe = GetProcAddressAs<ProbeProc>(module, "_Probe@4");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(20), 41);
    EXPECT_EQ(GetProcAddress(module, "_Missing@4"), nullptr);

    // The module lies in the program's own folder.
    std::string program = ModuleFileName(nullptr);
    std::string probePath = ModuleFileName(module);
    // Either kind of slash may separate the folders, depending on the platform.
    std::string::size_type programSlash = program.find_last_of("/\\");
    std::string::size_type probeSlash = probePath.find_last_of("/\\");
    ASSERT_NE(programSlash, std::string::npos) << program;
    ASSERT_NE(probeSlash, std::string::npos) << probePath;
    EXPECT_EQ(probePath.substr(0, probeSlash), program.substr(0, programSlash));

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleA(kProbeModule), nullptr) << "still loaded after the last FreeLibrary";
}

TEST(Win32Layer, EveryLoadNeedsItsOwnFree) {
    HMODULE first = LoadLibraryA(kProbeModule);
    HMODULE second = LoadLibraryA(kProbeModule);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(GetModuleHandleA(kProbeModule), first) << "one FreeLibrary of two unloaded the module";
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleA(kProbeModule), nullptr);
}

TEST(Win32Layer, AMissingModuleIsNotLoaded) {
    EXPECT_EQ(LoadLibraryA("NoSuchModule.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("NoSuchModule.dll"), nullptr);
}

// Process-wide, as the library keeps its lock: its initialiser alone.
SRWLOCK g_lock = SRWLOCK_INIT;

// Each thread reads the count, lets the others run, then writes it back one
// higher: without the lock, increments are lost.
TEST(Win32Layer, ASlimLockLetsOneThreadInAtATime) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    // Plain integers on purpose: the threads touch them only while holding the lock.
    long count = 0;
    int inside = 0;
    int mostInside = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                AcquireSRWLockExclusive(&g_lock);
                // `inside` is raised before the comparison, so a second thread in the section
                // would record 2.
                mostInside = std::max(mostInside, ++inside);
                long seen = count;
                std::this_thread::yield();
                count = seen + 1;
                --inside;
                // The lock is not recursive, so it must be released before the next round takes it
                // again.
                ReleaseSRWLockExclusive(&g_lock);
            }
        });
    }
    // The threads use this function's locals by reference, so they must end before the results are
    // read and the locals go.
    for (std::thread& thread : threads)
        thread.join();

    // Four threads of 2000 rounds make 8000; one lost increment would leave the count lower.
    EXPECT_EQ(count, kThreads * kRounds);
    EXPECT_EQ(mostInside, 1);
}

} // namespace
