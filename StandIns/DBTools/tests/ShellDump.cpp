// ShellDump.cpp - a database as the sqlite3 shell dumps it.
//
// The shell writes the dump into a file beside the database: through a pipe,
// Wine would carry it line by line, a thousand times slower.
#include "ShellDump.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/wait.h>
#endif

namespace DBToolsTesting {
namespace fs = std::filesystem;
namespace {

#if defined(_WIN32)
bool Dump(const fs::path& database, const fs::path& output) {
    wchar_t program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    const fs::path shell = fs::path(std::wstring(program, length)).parent_path() / L"sqlite3.exe";
    // cmd.exe takes off the outermost pair of quotes.
    const std::wstring command = L"\"\"" + shell.wstring() + L"\" -readonly \"" + database.wstring() +
                                 L"\" \".output '" + output.wstring() + L"'\" \".dump --preserve-rowids\"\"";
    return _wsystem(command.c_str()) == 0;
}
#else
bool Dump(const fs::path& database, const fs::path& output) {
    const std::string command = std::string("'" KARVEL_SQLITE_SHELL "' -readonly '") + database.string() +
                                "' \".output '" + output.string() + "'\" '.dump --preserve-rowids'";
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

} // namespace

std::optional<std::string> ShellDump(const fs::path& database) {
    fs::path output = database;
    output += ".dump";
    std::error_code ignored;
    fs::remove(output, ignored);
    std::optional<std::string> text;
    if (Dump(database, output)) {
        std::ifstream file(output, std::ios::binary);
        if (file)
            text.emplace(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    fs::remove(output, ignored);
    return text;
}

} // namespace DBToolsTesting
