// Formatting.cpp - printf-style formatting into a std::string.
#include "Formatting.h"

#include <cstdio>

namespace VemoStandIn {

bool FormatText(const char* format, va_list args, std::string& text) {
    text.clear();
    if (!format)
        return true;

    // The first pass measures, the second writes: a va_list can be walked
    // only once, so each pass gets its own copy.
    va_list measureArgs;
    va_copy(measureArgs, args);
    int length = std::vsnprintf(nullptr, 0, format, measureArgs);
    va_end(measureArgs);
    if (length < 0)
        return false;

    std::string formatted(static_cast<size_t>(length) + 1, '\0');
    va_list writeArgs;
    va_copy(writeArgs, args);
    int written = std::vsnprintf(&formatted[0], formatted.size(), format, writeArgs);
    va_end(writeArgs);
    if (written != length)
        return false;

    formatted.resize(static_cast<size_t>(length));
    text.swap(formatted);
    return true;
}

} // namespace VemoStandIn
