// EngineTestPlatform.h - what the engine tests' support does each platform's
// way (EngineTestSupport_win.cpp, EngineTestSupport_posix.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace EngineTesting {

// The path as the system's shell and its programs take it.
std::string NativeForm(const std::filesystem::path& path);

// The programs that the tests run: on Windows those beside this program, on
// Linux those that the build names.
std::filesystem::path ShellProgram();
std::filesystem::path UnloadUntilKilledProgram();

// What std::system runs for `command`, a quoted program and its arguments.
std::string CommandLine(const std::string& command);

} // namespace EngineTesting
