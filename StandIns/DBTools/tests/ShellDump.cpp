// ShellDump.cpp - a database as the sqlite3 shell dumps it.
#include "ShellDump.h"

#include <cstdio>
#include <memory>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/wait.h>
#endif

namespace DBToolsTesting {
namespace fs = std::filesystem;
namespace {

#if defined(_WIN32)
std::FILE* OpenDump(const fs::path& database) {
    wchar_t program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    const fs::path shell = fs::path(std::wstring(program, length)).parent_path() / L"sqlite3.exe";
    // cmd.exe takes off the outermost pair of quotes.
    const std::wstring command = L"\"\"" + shell.wstring() + L"\" -readonly \"" + database.wstring() +
                                 L"\" \".dump --preserve-rowids\"\"";
    return _wpopen(command.c_str(), L"rb");
}

int ClosePipe(std::FILE* pipe) {
    return _pclose(pipe);
}

bool Succeeded(int status) {
    return status == 0;
}
#else
std::FILE* OpenDump(const fs::path& database) {
    const std::string command =
        std::string("'" KARVEL_SQLITE_SHELL "' -readonly '") + database.string() + "' '.dump --preserve-rowids'";
    return popen(command.c_str(), "r");
}

int ClosePipe(std::FILE* pipe) {
    return pclose(pipe);
}

bool Succeeded(int status) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

struct PipeCloser {
    void operator()(std::FILE* pipe) const { ClosePipe(pipe); }
};

} // namespace

std::optional<std::string> ShellDump(const fs::path& database) {
    std::unique_ptr<std::FILE, PipeCloser> pipe(OpenDump(database));
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        text.append(buffer, read);
    if (!Succeeded(ClosePipe(pipe.release())))
        return std::nullopt;
    return text;
}

} // namespace DBToolsTesting
