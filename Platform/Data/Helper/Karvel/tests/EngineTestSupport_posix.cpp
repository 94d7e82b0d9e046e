// EngineTestSupport_posix.cpp - the engine tests' support on Linux.
#include "EngineTestPlatform.h"
#include "EngineTestSupport.h"

#include <algorithm>

namespace EngineTesting {

// Passes paths and commands through unchanged on Linux, takes the helper programs from macros that
// the build defines, and gives the host's form of a path by turning its slashes into backslashes.
std::string NativeForm(const fs::path& path) {
    return path.string();
}

fs::path ShellProgram() {
    return KARVEL_SQLITE_SHELL;
}

fs::path UnloadUntilKilledProgram() {
    return KARVEL_UNLOAD_UNTIL_KILLED;
}

std::string CommandLine(const std::string& command) {
    return command;
}

std::string WindowsForm(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

fs::path DebianFile(const std::string& path) {
    return fs::path(path);
}

} // namespace EngineTesting
