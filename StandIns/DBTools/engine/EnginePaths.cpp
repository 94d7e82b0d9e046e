// EnginePaths.cpp - paths as the engine receives them and as it uses them:
// what both platforms share. Each platform's part is in EnginePaths_win.cpp
// and EnginePaths_posix.cpp.
#include "EnginePaths.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace DBToolsEngine {

std::string AbsolutePath(const std::string& nativePath) {
    std::error_code error;
    fs::path absolute = fs::absolute(ToPath(nativePath), error);
    return error ? nativePath : FromPath(absolute.lexically_normal());
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (!directory.empty() && (directory.back() == '/' || directory.back() == PathSeparator()))
        return directory + name;
    return directory + PathSeparator() + name;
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
