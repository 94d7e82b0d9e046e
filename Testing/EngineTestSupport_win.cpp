// EngineTestSupport_win.cpp - the engine tests' support on Windows.
#include "EngineTestPlatform.h"
#include "EngineTestSupport.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace Testing {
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

// Wine's own export gives a path's Unix form, and its start program runs a
// Unix program; Windows itself has neither. A link to a folder is not made:
// Windows programs take it for the folder itself, and removing the scratch
// folder would empty the folder through it.
bool MakeSymbolicLink(const fs::path& target, const fs::path& link) {
    if (fs::is_directory(target))
        return false;
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixFileName == nullptr)
        return false;
    // The link's folder exists; its own name does not, and Wine names it as
    // it would be.
    char* unixTarget = unixFileName(target.wstring().c_str());
    char* unixLink = unixFileName(link.wstring().c_str());
    std::string command;
    if (unixTarget != nullptr && unixLink != nullptr)
        command = "start /wait /unix /bin/ln -s \"" + std::string(unixTarget) + "\" \"" + unixLink + "\"";
    HeapFree(GetProcessHeap(), 0, unixTarget);
    HeapFree(GetProcessHeap(), 0, unixLink);
    if (command.empty())
        return false;
    // A failure says which step failed: it has been seen, rarely, on a
    // loaded machine.
    const int status = std::system(command.c_str());
    std::error_code error;
    const bool made = fs::exists(link, error);
    if (status != 0 || !made)
        std::fprintf(stderr, "%s: exit status %d, %s\n", command.c_str(), status,
                     made ? "the link is there" : ("no link: " + error.message()).c_str());
    return status == 0 && made;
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

} // namespace Testing
