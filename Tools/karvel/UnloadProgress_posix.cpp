// UnloadProgress_posix.cpp - whether a stream is a terminal, on Linux.
#include "UnloadProgress.h"

#include <unistd.h>

namespace KarvelHost {

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

} // namespace KarvelHost
