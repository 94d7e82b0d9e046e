// Terminal.cpp - a line typed at the terminal without being shown.
#include "Terminal.h"

#include "TerminalEcho.h"

#include <cerrno>
#include <cstring>

namespace KarvelHost {

bool ReadUnechoedLine(std::FILE* input, std::FILE* promptStream, const char* prompt, std::string& line,
                      std::string& error) {
    bool read = false;
    {
        EchoOff echoOff(input, promptStream);
        if (!echoOff.IsOff()) {
            error = echoOff.Problem();
            return false;
        }
        // The prompt only once the echo is off: what is typed as soon as it
        // shows is never shown.
        std::fputs(prompt, promptStream);
        std::fflush(promptStream);
        line.clear();
        int character;
        while ((character = std::fgetc(input)) != EOF && character != '\n')
            line.push_back(static_cast<char>(character));
        read = !std::ferror(input);
    }
    // The terminal did not show the Enter either: the next line starts below
    // the prompt.
    std::fputs("\n", promptStream);
    std::fflush(promptStream);
    if (!read) {
        error = std::strerror(errno);
        return false;
    }
    // A console's line ends in CR LF where the stream is not in text mode.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace KarvelHost
