// EngineTestSupport_win.cpp - the engine tests' support on Windows.
#include "EngineTestPlatform.h"
#include "EngineTestSupport.h"

#include <windows.h>

namespace EngineTesting {
namespace {

// The program `name` beside this one.
fs::path BesideThisProgram(const char* name) {
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    return fs::path(std::string(self, length)).parent_path() / name;
}

} // namespace

std::string NativeForm(const fs::path& path) {
    return WindowsForm(path);
}

fs::path ShellProgram() {
    return BesideThisProgram("sqlite3.exe");
}

fs::path UnloadUntilKilledProgram() {
    return BesideThisProgram("unload_until_killed.exe");
}

// cmd.exe takes off the outermost pair of quotes.
std::string CommandLine(const std::string& command) {
    return "\"" + command + "\"";
}

std::string WindowsForm(const fs::path& path) {
    // The library's narrow form of a path is UTF-8; the host's is not.
    const std::wstring wide = path.wstring();
    int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(size, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &text[0], size, nullptr, nullptr);
    return text.c_str();
}

// Wine shows the Linux root as drive Z:.
fs::path DebianFile(const std::string& path) {
    return fs::path("Z:" + path);
}

} // namespace EngineTesting
