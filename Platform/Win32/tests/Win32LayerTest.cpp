// Win32LayerTest.cpp - module loading as the library uses it, on either platform.
#include "Win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kProbeModule[] = "Win32Probe.dll";
typedef int(WINAPI* ProbeProc)(int);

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

} // namespace
