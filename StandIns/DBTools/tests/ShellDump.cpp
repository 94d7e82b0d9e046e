// ShellDump.cpp - a database as the sqlite3 shell dumps it. How the shell is
// run is each platform's own (ShellDump_win.cpp, ShellDump_posix.cpp).
//
// The shell writes the dump into a file beside the database: through a pipe,
// Wine would carry it line by line, a thousand times slower.
#include "ShellDump.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace DBToolsTesting {
namespace fs = std::filesystem;

std::optional<std::string> ShellDump(const fs::path& database) {
    fs::path output = database;
    output += ".dump";
    std::error_code ignored;
    fs::remove(output, ignored);
    std::optional<std::string> text;
    if (DumpInto(database, output)) {
        std::ifstream file(output, std::ios::binary);
        if (file)
            text.emplace(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    fs::remove(output, ignored);
    return text;
}

} // namespace DBToolsTesting
