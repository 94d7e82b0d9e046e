// ShellDump.h - a database as the sqlite3 shell dumps it, for tests that hold
// a verdict about databases against one that shares none of its code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace DBToolsTesting {

// The text of `.dump --preserve-rowids` for the database at `database`,
// opened read-only by the sqlite3 shell: the Windows build's own sqlite3.exe
// beside the test program, Debian's on Linux. Nothing when the shell cannot
// be run or fails. The shell writes it into DATABASE.dump beside the
// database, which is removed again.
std::optional<std::string> ShellDump(const std::filesystem::path& database);

// Has the shell write that dump of `database` into the file `output`: false
// when the shell cannot be run or fails.
bool DumpInto(const std::filesystem::path& database, const std::filesystem::path& output);

} // namespace DBToolsTesting
