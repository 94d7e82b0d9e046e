// DatabaseComparisonProgramTest_posix.cpp - dbcompare run by the shell.
#include "DbcompareProgram.h"

#include <cstdlib>
#include <string>

#include <sys/wait.h>

namespace fs = std::filesystem;

int RunDbcompare(const std::vector<fs::path>& files, const fs::path& errors) {
    // DBCOMPARE_PROGRAM has to be a string literal, since the compiler joins it to the quotes.
    std::string command = "'" DBCOMPARE_PROGRAM "'";
    for (const fs::path& file : files)
        command += " '" + file.string() + "'";
    command += " >/dev/null 2>'" + errors.string() + "'";
    const int status = std::system(command.c_str());
    // A wait status holds the exit code encoded, and -1 from system is no wait status, so it is
    // ruled out before the macros.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
