// EnginePaths_win.cpp - paths on Windows: in the system's code page, with
// backslashes.
#include "EnginePaths.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace DBToolsEngine {
namespace {

std::wstring Wide(const std::string& text, UINT codePage) {
    int size = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(codePage, 0, text.c_str(), -1, &wide[0], size);
    return wide.c_str();
}

std::string Narrow(const std::wstring& text, UINT codePage) {
    int size = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string narrow(size, '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), -1, &narrow[0], size, nullptr, nullptr);
    return narrow.c_str();
}

} // namespace

char PathSeparator() {
    return '\\';
}

std::string NativePath(const char* path) {
    return path != nullptr ? path : "";
}

// The library reads narrow file names as UTF-8; the callers' are in the
// system's code page, as the C runtime reads them.
fs::path ToPath(const std::string& nativePath) {
    return fs::path(Wide(nativePath, CP_ACP));
}

std::string FromPath(const fs::path& path) {
    return Narrow(path.wstring(), CP_ACP);
}

std::string SqliteFileName(const std::string& nativePath) {
    return Narrow(Wide(nativePath, CP_ACP), CP_UTF8);
}

} // namespace DBToolsEngine
