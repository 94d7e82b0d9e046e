// FuzzCheck.h - how a fuzz target reports that the code under test went wrong.
#pragma once

#include <string>

namespace Fuzz {

// Reports a fault that the running input exposed; never returns. The program
// around the target decides how: the libFuzzer programs abort, so that
// libFuzzer keeps the input as a crash; the regression tests throw, so that
// the test names the input's file.
[[noreturn]] void Fail(const std::string& what);

inline void Check(bool condition, const char* what) {
    if (!condition)
        Fail(what);
}

// The text with every byte outside printable ASCII as \xNN, for reports.
std::string Escape(const std::string& text);

// Fails with both texts shown when they differ.
void CheckEqual(const std::string& got, const std::string& expected, const char* what);
void CheckEqual(long got, long expected, const char* what);

} // namespace Fuzz
