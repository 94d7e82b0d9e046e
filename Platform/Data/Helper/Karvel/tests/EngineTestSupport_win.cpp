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

ForeignLock::~ForeignLock() {
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool ForeignLock::Take(const fs::path& file) {
    HANDLE handle = CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED start = {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start)) {
        CloseHandle(handle);
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

// Wine shows the Linux root as drive Z:.
fs::path DebianFile(const std::string& path) {
    return fs::path("Z:" + path);
}

} // namespace EngineTesting
