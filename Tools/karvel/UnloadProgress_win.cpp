// UnloadProgress_win.cpp - the terminal of a stream, on Windows.
#include "UnloadProgress.h"

#include <io.h>
#include <windows.h>

namespace KarvelHost {

// _isatty answers for any character device: output sent to NUL gets the
// progress line too, unseen.
bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

// The console window's width, which is what a line must fit; the screen
// buffer may be wider, and scroll sideways.
size_t TerminalColumns(std::FILE* stream) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info))
        return 0;
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

} // namespace KarvelHost
