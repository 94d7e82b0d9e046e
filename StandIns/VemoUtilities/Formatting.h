// Formatting.h - printf-style formatting into a std::string, shared by the
// stand-in's diagnostics and FormatStringV.
#pragma once

#include <cstdarg>
#include <string>

namespace VemoStandIn {

// Formats `format` with `args` into `text`. False on a format error, with
// `text` left empty. A null format formats as "". `args` is not consumed:
// the caller may still use it.
bool FormatText(const char* format, va_list args, std::string& text);

} // namespace VemoStandIn
