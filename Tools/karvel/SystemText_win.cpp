// SystemText_win.cpp - system texts on Windows, in the ANSI code page.
#include "SystemText.h"

#include <windows.h>

#include <cstdio>

namespace KarvelHost {

namespace {

// Converts every text by way of UTF-16, because Windows has no direct step between two code pages.
// Wide brings ANSI text in, for ToolsPath and ToCodePage, and ToUtf8 is ToCodePage with UTF-8 as
// the target. Utf8ToSystem and Utf16ToSystem go the other way and end in WideToSystem, which
// refuses a character rather than replace it. When they return false, systemText is unchanged.
std::wstring Wide(const std::string& text) {
    if (text.empty())
        return std::wstring();
    // The first call only counts the units, the second fills them in. With the length given, no
    // terminating null is counted.
    int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
    return wide;
}

bool IsHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-16 in the ANSI code page, one character at a time, so that the first
// one the code page cannot hold can be named. No best fit: "ő" would become
// "o" in code page 1252, and a path or password would change unseen.
bool WideToSystem(const std::wstring& wide, std::string& systemText, std::string& problem) {
    std::string text;
    // Counts characters, while `at` counts UTF-16 units: a surrogate pair moves `at` by 2 but
    // `position` by 1.
    size_t position = 0;
    for (size_t at = 0; at < wide.size(); ++position) {
        size_t units = IsHighSurrogate(wide[at]) && at + 1 < wide.size() && IsLowSurrogate(wide[at + 1]) ? 2 : 1;
        // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        unsigned long codePoint = units == 2 ? 0x10000 + ((wide[at] - 0xD800UL) << 10) + (wide[at + 1] - 0xDC00UL)
                                             : static_cast<unsigned long>(wide[at]);
        char bytes[8];
        BOOL usedDefault = FALSE;
        int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data() + at, static_cast<int>(units), bytes,
                                       sizeof bytes, nullptr, &usedDefault);
        // A character missing from the code page does not make the call fail: it writes the
        // default character and sets usedDefault, so both are checked.
        if (size <= 0 || usedDefault) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04lX", codePoint);
            problem = "its character " + std::to_string(position + 1) + ", " + name +
                      ", is not in the ANSI code page " + std::to_string(GetACP());
            return false;
        }
        text.append(bytes, static_cast<size_t>(size));
        at += units;
    }
    systemText = std::move(text);
    return true;
}

} // namespace

// Windows takes both separators itself.
std::filesystem::path ToolsPath(const std::string& text) {
    return std::filesystem::path(Wide(text));
}

std::string PrintedPath(const std::string& text) {
    return text;
}

std::string ToCodePage(const std::string& systemText, unsigned codePage) {
    std::wstring wide = Wide(systemText);
    if (wide.empty())
        return std::string();
    int size =
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    // The size is 0 when the conversion fails, as for a code page the system does not know; the
    // text then goes back unconverted.
    if (size <= 0)
        return systemText;
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size, nullptr, nullptr);
    return text;
}

std::string ToUtf8(const std::string& systemText) {
    return ToCodePage(systemText, CP_UTF8);
}

bool Utf8ToSystem(const std::string& utf8, std::string& systemText, std::string& problem) {
    // A length of 0 makes MultiByteToWideChar fail, which below means "not UTF-8".
    if (utf8.empty()) {
        systemText.clear();
        return true;
    }
    // The flag makes malformed bytes an error instead of replacing them, and the fallback depends
    // on that: "ü" saved as the lone byte FC gives 0 here. One such byte makes the whole text
    // count as ANSI.
    int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) {
        // Not UTF-8: ANSI text, as editors before UTF-8 wrote it.
        systemText = utf8;
        return true;
    }
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &wide[0], size);
    return WideToSystem(wide, systemText, problem);
}

bool Utf16ToSystem(std::string_view littleEndian, std::string& systemText, std::string& problem) {
    std::wstring wide(littleEndian.size() / 2, L'\0');
    // The low byte comes first: 51 01 gives 0x0151. Without the unsigned casts, a byte from 0x80
    // up would be sign-extended and spoil the high half.
    for (size_t unit = 0; unit < wide.size(); ++unit)
        wide[unit] = static_cast<wchar_t>(static_cast<unsigned char>(littleEndian[2 * unit]) |
                                          static_cast<unsigned char>(littleEndian[2 * unit + 1]) << 8);
    // Pairs are checked before converting, so that a stray surrogate is reported as bad UTF-16 and
    // not as a character the code page lacks.
    for (size_t unit = 0; unit < wide.size(); ++unit) {
        bool paired = IsHighSurrogate(wide[unit]) && unit + 1 < wide.size() && IsLowSurrogate(wide[unit + 1]);
        if (paired) {
            // Steps over the low half, which would otherwise be taken for an unpaired one on the
            // next round.
            ++unit;
            continue;
        }
        if (IsHighSurrogate(wide[unit]) || IsLowSurrogate(wide[unit])) {
            problem = "it is not UTF-16: a surrogate has no pair, at byte " + std::to_string(2 * unit);
            return false;
        }
    }
    return WideToSystem(wide, systemText, problem);
}

// FormatMessage leaves the inserts as they are when told to ignore them:
// filled from an argument array instead, an insert that the text numbers
// higher than the array holds would read past it.
std::string SystemErrorText(unsigned long code, const std::string& file) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    std::string message(text, length);
    constexpr char kFileInsert[] = "%1";
    for (size_t at = message.find(kFileInsert); !file.empty() && at != std::string::npos;
         at = message.find(kFileInsert, at + file.size()))
        message.replace(at, sizeof kFileInsert - 1, file);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty())
        message = "error " + std::to_string(code);
    return message;
}

} // namespace KarvelHost
