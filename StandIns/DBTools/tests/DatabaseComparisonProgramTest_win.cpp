// DatabaseComparisonProgramTest_win.cpp - dbcompare beside the test program,
// run by cmd.exe.
#include "DbcompareProgram.h"

#include <cstdlib>
#include <string>

#include <windows.h>

namespace fs = std::filesystem;

int RunDbcompare(const std::vector<fs::path>& files, const fs::path& errors) {
    wchar_t program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    const fs::path dbcompare = fs::path(std::wstring(program, length)).parent_path() / DBCOMPARE_FILE_NAME;
    // The wide command line carries every name; cmd.exe takes off the
    // outermost pair of quotes.
    std::wstring command = L"\"\"" + dbcompare.wstring() + L"\"";
    for (const fs::path& file : files)
        command += L" \"" + file.wstring() + L"\"";
    command += L" >NUL 2>\"" + errors.wstring() + L"\"\"";
    return _wsystem(command.c_str());
}
