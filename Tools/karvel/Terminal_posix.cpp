// Terminal_posix.cpp - the terminal of a stream, on Linux.
#include "Terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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
// operator's terminal without it: the handler puts the settings back, then
// lets the signal do what it did before.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t g_quietDescriptor = -1;
termios g_echoSettings;
struct sigaction g_previousActions[sizeof kEndingSignals / sizeof kEndingSignals[0]];

void RestoreEchoAndRaise(int signal) {
    tcsetattr(g_quietDescriptor, TCSANOW, &g_echoSettings);
    for (size_t index = 0; index < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++index) {
        if (kEndingSignals[index] == signal)
            sigaction(signal, &g_previousActions[index], nullptr);
    }
    raise(signal);
}

// The terminal's echo off while it lives.
class EchoOff {
public:
    explicit EchoOff(int descriptor) {
        if (tcgetattr(descriptor, &g_echoSettings) != 0)
            return;
        g_quietDescriptor = descriptor;
        struct sigaction action {};
        action.sa_handler = RestoreEchoAndRaise;
        sigemptyset(&action.sa_mask);
        for (size_t index = 0; index < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++index)
            sigaction(kEndingSignals[index], &action, &g_previousActions[index]);
        termios quiet = g_echoSettings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Canonical input stays on: the line ends at Enter, and the
        // terminal's own editing keys still work.
        quiet.c_lflag |= ICANON | ECHONL;
        m_off = tcsetattr(descriptor, TCSAFLUSH, &quiet) == 0;
        if (!m_off)
            Restore();
    }
    ~EchoOff() {
        if (g_quietDescriptor >= 0)
            Restore();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool IsOff() const { return m_off; }

private:
    static void Restore() {
        tcsetattr(g_quietDescriptor, TCSANOW, &g_echoSettings);
        for (size_t index = 0; index < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++index)
            sigaction(kEndingSignals[index], &g_previousActions[index], nullptr);
        g_quietDescriptor = -1;
    }

    bool m_off = false;
};

} // namespace

bool ReadUnechoedLine(std::FILE* input, std::FILE* promptStream, const char* prompt, std::string& line,
                      std::string& error) {
    std::fputs(prompt, promptStream);
    std::fflush(promptStream);
    EchoOff echoOff(fileno(input));
    if (!echoOff.IsOff()) {
        error = std::string("cannot turn the terminal's echo off: ") + std::strerror(errno);
        return false;
    }
    line.clear();
    int character;
    while ((character = std::fgetc(input)) != EOF && character != '\n')
        line.push_back(static_cast<char>(character));
    // The terminal echoes an Enter (ECHONL), but not the Ctrl-D of an end.
    if (character == EOF)
        std::fputs("\n", promptStream);
    if (std::ferror(input)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace KarvelHost
