// SystemText.h - texts as the library and the tools take them: in the
// system's code page, with backslashes for separators in paths.
#pragma once

#include <filesystem>
#include <string>

namespace KarvelHost {

// A path as the tools read it, for the program's own look at the file
// system. The tools take a backslash for a separator on every platform,
// std::filesystem takes a slash on every platform. On Windows the text is
// in the ANSI code page, which std::filesystem would read as UTF-8.
std::filesystem::path ToolsPath(const std::string& text);

// UTF-8 for a text in the system's code page: on Windows converted from the
// ANSI code page; on Linux, where texts are UTF-8 already, as it is.
std::string ToUtf8(const std::string& systemText);

} // namespace KarvelHost
