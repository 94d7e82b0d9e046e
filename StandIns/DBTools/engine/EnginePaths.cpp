// EnginePaths.cpp - paths as the engine receives them and as it uses them.
#include "EnginePaths.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace fs = std::filesystem;

namespace DBToolsEngine {
namespace {

#if defined(_WIN32)
constexpr char SEPARATOR = '\\';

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

std::string FromPath(const fs::path& path) {
    return Narrow(path.wstring(), CP_ACP);
}
#else
constexpr char SEPARATOR = '/';

std::string FromPath(const fs::path& path) {
    return path.string();
}
#endif

} // namespace

// The library reads narrow file names as UTF-8; the callers' are in the
// system's code page, as the C runtime reads them.
fs::path ToPath(const std::string& nativePath) {
#if defined(_WIN32)
    return fs::path(Wide(nativePath, CP_ACP));
#else
    return fs::path(nativePath);
#endif
}

std::string NativePath(const char* path) {
    std::string native = path != nullptr ? path : "";
#if !defined(_WIN32)
    for (char& c : native)
        if (c == '\\')
            c = '/';
#endif
    return native;
}

std::string SqliteFileName(const std::string& nativePath) {
#if defined(_WIN32)
    return Narrow(Wide(nativePath, CP_ACP), CP_UTF8);
#else
    return nativePath;
#endif
}

std::string AbsolutePath(const std::string& nativePath) {
    std::error_code error;
    fs::path absolute = fs::absolute(ToPath(nativePath), error);
    return error ? nativePath : FromPath(absolute.lexically_normal());
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (!directory.empty() && (directory.back() == '/' || directory.back() == SEPARATOR))
        return directory + name;
    return directory + SEPARATOR + name;
}

bool MakeDirectory(const std::string& nativePath, std::string& error) {
    std::error_code code;
    fs::create_directory(ToPath(nativePath), code);
    if (!code && fs::is_directory(ToPath(nativePath), code))
        return true;
    error = code ? code.message() : "Not a directory";
    return false;
}

std::string ParentFolder(const std::string& nativePath) {
    fs::path parent = ToPath(nativePath).parent_path();
    return parent.empty() ? std::string(".") : FromPath(parent);
}

} // namespace DBToolsEngine
