// UnloadProgress_posix.cpp - the terminal of a stream, on Linux.
#include "UnloadProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace KarvelHost {

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

size_t TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

} // namespace KarvelHost
