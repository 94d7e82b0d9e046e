// Terminal_win.cpp - the console of a stream, on Windows.
#include "Terminal.h"

#include "SystemText.h"
#include "TerminalEcho.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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

// Standard input, output and error, by descriptor: whether a write of
// WriteText to the console there has failed.
std::atomic<bool> g_consoleWriteFailed[3];

HANDLE Console(std::FILE* stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : INVALID_HANDLE_VALUE;
}

} // namespace

// The C runtime would pass the ANSI bytes on as they are, which a console
// reads in its own code page ("Bücher" as "Bⁿcher" in code page 437), or,
// in some runtimes, read them once more as ANSI text; WriteFile does
// neither. Whatever the runtime holds is written first, in its place.
void WriteText(std::FILE* stream, const std::string& text) {
    HANDLE console = Console(stream);
    if (console == INVALID_HANDLE_VALUE) {
        std::fputs(text.c_str(), stream);
        return;
    }
    std::fflush(stream);
    std::string bytes = ToCodePage(text, GetConsoleOutputCP());
    for (size_t at = 0; at < bytes.size();) {
        DWORD written = 0;
        if (!WriteFile(console, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written, nullptr) ||
            written == 0) {
            int descriptor = _fileno(stream);
            if (descriptor >= 0 && descriptor < 3)
                g_consoleWriteFailed[descriptor] = true;
            errno = EIO;
            return;
        }
        at += written;
    }
}

bool WriteFailed(std::FILE* stream) {
    int descriptor = _fileno(stream);
    bool consoleFailed = descriptor >= 0 && descriptor < 3 && g_consoleWriteFailed[descriptor];
    return std::ferror(stream) != 0 || consoleFailed;
}

namespace {

// The console's input mode, while its echo is off: Ctrl-C would end the
// program with the console still silent, and the shell after it would show
// nothing typed, so the handler puts the mode back first, and ends the
// prompt's line. The console calls handlers on a thread of their own while
// the read goes on; a second Ctrl-C may come while the first one's handlers
// run, so the mode goes back once, by whoever comes first.
std::atomic<HANDLE> g_quietConsole{INVALID_HANDLE_VALUE};
DWORD g_echoMode = 0;
std::FILE* g_promptStream = nullptr;

// Why the echo could not be turned off; call it right after the failure.
std::string EchoProblem() {
    return "cannot turn the console's echo off (error " + std::to_string(GetLastError()) + ")";
}

// False when it was back already.
bool RestoreEchoOnce() {
    HANDLE console = g_quietConsole.exchange(INVALID_HANDLE_VALUE);
    if (console == INVALID_HANDLE_VALUE)
        return false;
    SetConsoleMode(console, g_echoMode);
    return true;
}

BOOL WINAPI RestoreEcho(DWORD /*event*/) {
    if (RestoreEchoOnce())
        WriteText(g_promptStream, "\n");
    // Not handled: the handler before this one, or the default that ends
    // the process, comes next.
    return FALSE;
}

} // namespace

EchoOff::EchoOff(std::FILE* input, std::FILE* promptStream) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    if (!GetConsoleMode(console, &g_echoMode)) {
        m_problem = EchoProblem();
        return;
    }
    g_promptStream = promptStream;
    g_quietConsole = console;
    SetConsoleCtrlHandler(RestoreEcho, TRUE);
    // Line input stays on: the line ends at Enter.
    m_off = SetConsoleMode(console, (g_echoMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT) != 0;
    if (!m_off)
        m_problem = EchoProblem();
}

EchoOff::~EchoOff() {
    RestoreEchoOnce();
    SetConsoleCtrlHandler(RestoreEcho, FALSE);
}

} // namespace KarvelHost
