// CommandLine_posix.cpp - dbcompare's arguments on Linux, where file names
// are the bytes given.
#include "CommandLine.h"

namespace DatabaseComparison {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace DatabaseComparison
