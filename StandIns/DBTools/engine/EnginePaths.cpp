// EnginePaths.cpp - paths as the engine receives them and as it uses them.
#include "EnginePaths.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace DBToolsEngine {

#if defined(_WIN32)
constexpr char SEPARATOR = '\\';
#else
constexpr char SEPARATOR = '/';
#endif

std::string NativePath(const char* path) {
    std::string native = path != nullptr ? path : "";
#if !defined(_WIN32)
    for (char& c : native)
        if (c == '\\')
            c = '/';
#endif
    return native;
}

std::string AbsolutePath(const std::string& nativePath) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(nativePath), error);
    return error ? nativePath : absolute.lexically_normal().string();
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (!directory.empty() && (directory.back() == '/' || directory.back() == SEPARATOR))
        return directory + name;
    return directory + SEPARATOR + name;
}

bool MakeDirectory(const std::string& nativePath, std::string& error) {
    std::error_code code;
    fs::create_directory(fs::path(nativePath), code);
    if (!code && fs::is_directory(fs::path(nativePath), code))
        return true;
    error = code ? code.message() : "Not a directory";
    return false;
}

bool MoveOnto(const std::string& from, const std::string& to, std::string& error) {
    std::error_code code;
    fs::rename(fs::path(from), fs::path(to), code);
    if (code)
        error = code.message();
    return !code;
}

void RemoveFile(const std::string& nativePath) {
    std::error_code ignored;
    fs::remove(fs::path(nativePath), ignored);
}

} // namespace DBToolsEngine
