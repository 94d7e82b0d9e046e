// Terminal_posix.cpp - the terminal of a stream, on Linux.
#include "Terminal.h"
#include "TerminalEcho.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>

namespace KarvelHost {

void WriteText(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
}

bool WriteFailed(std::FILE* stream) {
    return std::ferror(stream) != 0;
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

size_t TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

namespace {

// A signal that ends the program while the echo is off would leave the
// operator's terminal without it, and the prompt's line open: the handler
// puts the settings back and ends the line, then lets the signal do what it
// did before.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t g_quietDescriptor = -1;
volatile sig_atomic_t g_promptDescriptor = -1;
termios g_echoSettings;
struct sigaction g_previousActions[std::size(kEndingSignals)];

void RestoreEcho() {
    tcsetattr(g_quietDescriptor, TCSANOW, &g_echoSettings);
    for (size_t index = 0; index < std::size(kEndingSignals); ++index)
        sigaction(kEndingSignals[index], &g_previousActions[index], nullptr);
}

// Why the echo could not be turned off, from errno; call it right after the
// failure.
std::string EchoProblem() {
    return std::string("cannot turn the terminal's echo off: ") + std::strerror(errno);
}

void RestoreEchoAndRaise(int signal) {
    RestoreEcho();
    if (write(g_promptDescriptor, "\n", 1) < 0) {
        // Nothing can be done about it inside a signal handler.
    }
    raise(signal);
}

} // namespace

EchoOff::EchoOff(std::FILE* input, std::FILE* promptStream) {
    int descriptor = fileno(input);
    if (tcgetattr(descriptor, &g_echoSettings) != 0) {
        m_problem = EchoProblem();
        return;
    }
    g_quietDescriptor = descriptor;
    g_promptDescriptor = fileno(promptStream);
    struct sigaction action {};
    action.sa_handler = RestoreEchoAndRaise;
    sigemptyset(&action.sa_mask);
    // The read goes on where the signal stopped it. What handled the signal
    // before may end the program from a thread of its own, as the program's
    // Ctrl-C watch does; a read that failed meanwhile would have the reader
    // report the failure and carry on.
    action.sa_flags = SA_RESTART;
    for (size_t index = 0; index < std::size(kEndingSignals); ++index) {
        sigaction(kEndingSignals[index], nullptr, &g_previousActions[index]);
        // An ignored signal ends nothing, and must not turn the echo back on
        // while the line is still being typed.
        if (g_previousActions[index].sa_handler != SIG_IGN)
            sigaction(kEndingSignals[index], &action, nullptr);
    }
    termios quiet = g_echoSettings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Canonical input stays on: the line ends at Enter, and the terminal's
    // own editing keys still work.
    quiet.c_lflag |= ICANON;
    m_off = tcsetattr(descriptor, TCSAFLUSH, &quiet) == 0;
    if (!m_off)
        m_problem = EchoProblem();
}

EchoOff::~EchoOff() {
    if (g_quietDescriptor < 0)
        return;
    RestoreEcho();
    g_quietDescriptor = -1;
}

} // namespace KarvelHost
