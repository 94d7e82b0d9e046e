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

// Writes `text`, in the system's code page, to `stream` so that it reads as
// it was given: on Windows a console takes the bytes written to it in its
// output code page (GetConsoleOutputCP), the OEM code page unless changed,
// and gets the text converted to it, past the C runtime; a file or a pipe,
// and every stream on Linux, gets the text as it is. Text only: the JSON
// output is UTF-8 whatever reads it.
void WriteText(std::FILE* stream, const std::string& text);

// Whether a write to `stream` has failed, one of WriteText's to a console
// included, which the C runtime never hears of.
bool WriteFailed(std::FILE* stream);

// Writes `prompt` to `promptStream`, then reads one line from the terminal
// `input` with its echo off, so that a password typed there is not shown,
// up to the first Enter. The echo is back on however the read ends, Ctrl-C
// included, and a Ctrl-C that ends the program meanwhile ends the prompt's
// line first, so that what is written next starts on a line of its own.
// True with the line, without its line break, when it was read; false with
// `error` set when the terminal could not be read.
bool ReadUnechoedLine(std::FILE* input, std::FILE* promptStream, const char* prompt, std::string& line,
                      std::string& error);

} // namespace KarvelHost
