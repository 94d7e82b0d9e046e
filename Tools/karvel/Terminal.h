// Terminal.h - what the program asks of the terminal: whether a stream is
// one, its width, and a line typed without being shown.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace KarvelHost {

// Whether the stream is a terminal, where a line can be redrawn in place.
bool IsTerminal(std::FILE* stream);

// The width of the terminal that the stream writes to, in columns; 0 when
// it cannot be told.
size_t TerminalColumns(std::FILE* stream);

// Writes `prompt` to `promptStream`, then reads one line from the terminal
// `input` with its echo off, so that a password typed there is not shown,
// up to the first Enter. The echo is back on however the read ends, Ctrl-C
// included. True with the line, without its line break, when it was read;
// false with `error` set when the terminal could not be read.
bool ReadUnechoedLine(std::FILE* input, std::FILE* promptStream, const char* prompt, std::string& line,
                      std::string& error);

} // namespace KarvelHost
