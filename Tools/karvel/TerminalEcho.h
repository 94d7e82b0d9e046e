// TerminalEcho.h - a terminal's echo turned off, for the line that
// ReadUnechoedLine reads; each platform's file gives it.
#pragma once

#include <cstdio>
#include <string>

namespace KarvelHost {

// The echo of the terminal that `input` reads off while it lives, and back
// as it was however the program ends meanwhile, Ctrl-C included. A Ctrl-C
// (or another signal that ends the program) meanwhile also ends the line
// that the prompt left open on `promptStream`, then does what it did
// before: whatever handled it then, or the end of the program. One at a
// time: the settings to put back are kept for the whole process, where a
// signal or console handler can reach them.
class EchoOff {
public:
    EchoOff(std::FILE* input, std::FILE* promptStream);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool IsOff() const { return m_off; }
    // Why it is not, when it is not.
    const std::string& Problem() const { return m_problem; }

private:
    bool m_off = false;
    std::string m_problem;
};

} // namespace KarvelHost
