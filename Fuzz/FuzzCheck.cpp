// FuzzCheck.cpp - the reports of the fuzz targets.
#include "FuzzCheck.h"

#include <cstdio>

namespace Fuzz {

std::string Escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // Where char is signed, 0xE9 would otherwise reach %02X sign-extended and print as
        // FFFFFFE9.
        unsigned char byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so a literal "\x41" in the text cannot pass for
        // an escaped byte.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            escaped += c;
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", byte);
        escaped += code;
    }
    return escaped;
}

void CheckEqual(const std::string& got, const std::string& expected, const char* what) {
    // Compares the raw bytes; escaping happens only for the report.
    if (got != expected)
        Fail(std::string(what) + ": got \"" + Escape(got) + "\", expected \"" + Escape(expected) + "\"");
}

void CheckEqual(long got, long expected, const char* what) {
    if (got != expected)
        Fail(std::string(what) + ": got " + std::to_string(got) + ", expected " + std::to_string(expected));
}

} // namespace Fuzz
