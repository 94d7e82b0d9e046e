// DbcompareProgram.h - dbcompare run through the system's shell, as a person
// runs it, each platform's way (DatabaseComparisonProgramTest_win.cpp,
// DatabaseComparisonProgramTest_posix.cpp).
#pragma once

#include <filesystem>
#include <vector>

// Runs dbcompare on `files`, its standard output thrown away and its
// standard error written to `errors`, and gives its exit status: -1 when it
// did not exit.
int RunDbcompare(const std::vector<std::filesystem::path>& files, const std::filesystem::path& errors);
