// CommandLine.h - dbcompare's arguments as SQLite takes file names: UTF-8.
#pragma once

#include <string>
#include <vector>

namespace DatabaseComparison {

// The arguments after the program's name. On Windows they are read from the
// wide command line: the narrow argv is in the system's code page, which
// cannot spell every file name and is not UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

} // namespace DatabaseComparison
