// FailByAbort.cpp - the libFuzzer programs' way to report a fault: abort, so
// that libFuzzer writes the input out as a crash.
#include "FuzzCheck.h"

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz target failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace Fuzz
