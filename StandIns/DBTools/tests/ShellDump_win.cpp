// ShellDump_win.cpp - the Windows build's own sqlite3.exe, beside the test
// program, dumps a database.
#include "ShellDump.h"

#include <cstdlib>

#include <windows.h>

namespace DBToolsTesting {
namespace fs = std::filesystem;

bool DumpInto(const fs::path& database, const fs::path& output) {
    wchar_t program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    const fs::path shell = fs::path(std::wstring(program, length)).parent_path() / L"sqlite3.exe";
    // cmd.exe takes off the outermost pair of quotes.
    const std::wstring command = L"\"\"" + shell.wstring() + L"\" -readonly \"" + database.wstring() +
                                 L"\" \".output '" + output.wstring() + L"'\" \".dump --preserve-rowids\"\"";
    return _wsystem(command.c_str()) == 0;
}

} // namespace DBToolsTesting
