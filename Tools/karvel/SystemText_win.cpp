// SystemText_win.cpp - system texts on Windows, in the ANSI code page.
#include "SystemText.h"

#include <windows.h>

namespace KarvelHost {

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
    return wide;
}

} // namespace

// Windows takes both separators itself.
std::filesystem::path ToolsPath(const std::string& text) {
    return std::filesystem::path(Wide(text));
}

std::string ToUtf8(const std::string& systemText) {
    std::wstring wide = Wide(systemText);
    if (wide.empty())
        return std::string();
    int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size, nullptr, nullptr);
    return text;
}

} // namespace KarvelHost
