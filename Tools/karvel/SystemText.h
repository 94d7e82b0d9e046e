// SystemText.h - texts as the library and the tools take them: in the
// system's code page, with backslashes for separators in paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace KarvelHost {

// A path as the tools read it, for the program's own look at the file
// system. The tools take a backslash for a separator on every platform,
// std::filesystem takes a slash on every platform. On Windows the text is
// in the ANSI code page, which std::filesystem would read as UTF-8.
std::filesystem::path ToolsPath(const std::string& text);

// A path of the tools as the program prints it: on Linux, where the tools
// read a backslash as a separator too, with "/" alone, so that the programs
// there that read the line can open it; on Windows as it is.
std::string PrintedPath(const std::string& text);

// UTF-8 for a text in the system's code page: on Windows converted from the
// ANSI code page; on Linux, where texts are UTF-8 already, as it is.
std::string ToUtf8(const std::string& systemText);

// The text in the code page `codePage`: on Windows converted from the ANSI
// code page, a character that the code page cannot hold as the system
// replaces it (the text is for reading); on Linux, where texts are UTF-8
// and there are no code pages, as it is.
std::string ToCodePage(const std::string& systemText, unsigned codePage);

// A text that an editor wrote, in the system's code page: on Windows UTF-8
// is converted to the ANSI code page, and a text that is not UTF-8 is taken
// as ANSI text already, as older editors write it; on Linux, where texts are
// UTF-8, it is kept as it is. False, with `problem` set, when the code page
// cannot hold one of its characters: `problem` names the first.
bool Utf8ToSystem(const std::string& utf8, std::string& systemText, std::string& problem);

// The same for UTF-16 text, given as its little-endian bytes (an even
// number of them). False, with `problem` set, when the bytes are not UTF-16
// or the code page cannot hold one of its characters.
bool Utf16ToSystem(std::string_view littleEndian, std::string& systemText, std::string& problem);

// The system's text for the error `code` of one of its calls (Windows'
// GetLastError, errno on Linux), without its final line break. Some texts
// on Windows name a file as the insert %1 ("Bad EXE format for %1.");
// `file` fills it, and without one it stays as it is.
std::string SystemErrorText(unsigned long code, const std::string& file = "");

} // namespace KarvelHost
