// Terminal_win.cpp - the console of a stream, on Windows.
#include "Terminal.h"
#include "TerminalEcho.h"

#include <io.h>
#include <windows.h>

#include <string>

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

namespace {

// The console's input mode, while its echo is off: Ctrl-C would end the
// program with the console still silent, and the shell after it would show
// nothing typed, so the handler puts the mode back first.
HANDLE g_quietConsole = INVALID_HANDLE_VALUE;
DWORD g_echoMode = 0;

BOOL WINAPI RestoreEcho(DWORD /*event*/) {
    SetConsoleMode(g_quietConsole, g_echoMode);
    // Not handled: the handler before this one, or the default that ends
    // the process, comes next.
    return FALSE;
}

} // namespace

EchoOff::EchoOff(std::FILE* input) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    if (!GetConsoleMode(console, &g_echoMode)) {
        m_problem = "cannot turn the console's echo off (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    g_quietConsole = console;
    SetConsoleCtrlHandler(RestoreEcho, TRUE);
    // Line input stays on: the line ends at Enter.
    m_off = SetConsoleMode(console, (g_echoMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT) != 0;
    if (!m_off)
        m_problem = "cannot turn the console's echo off (error " + std::to_string(GetLastError()) + ")";
}

EchoOff::~EchoOff() {
    if (g_quietConsole == INVALID_HANDLE_VALUE)
        return;
    SetConsoleMode(g_quietConsole, g_echoMode);
    SetConsoleCtrlHandler(RestoreEcho, FALSE);
    g_quietConsole = INVALID_HANDLE_VALUE;
}

} // namespace KarvelHost
