// ShellDump_posix.cpp - Debian's sqlite3 shell dumps a database.
#include "ShellDump.h"

#include <cstdlib>

#include <sys/wait.h>

namespace DBToolsTesting {
namespace fs = std::filesystem;

bool DumpInto(const fs::path& database, const fs::path& output) {
    // The single quotes inside the double ones reach the sqlite3 shell, so .output takes a path
    // with spaces whole.
    const std::string command = std::string("'" KARVEL_SQLITE_SHELL "' -readonly '") + database.string() +
                                "' \".output '" + output.string() + "'\" '.dump --preserve-rowids'";
    int status = std::system(command.c_str());
    // A shell that cannot be found shows here as sh's exit status 127, not as -1.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace DBToolsTesting
