// UnloadProgress_win.cpp - whether a stream is a terminal, on Windows.
#include "UnloadProgress.h"

#include <io.h>

namespace KarvelHost {

// _isatty answers for any character device: output sent to NUL gets the
// progress line too, unseen.
bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

} // namespace KarvelHost
