// EnginePaths_posix.cpp - paths on POSIX systems: the callers' backslashes
// read as separators, as the Windows tools would read them.
#include "EnginePaths.h"

namespace fs = std::filesystem;

namespace DBToolsEngine {

char PathSeparator() {
    return '/';
}

std::string NativePath(const char* path) {
    std::string native = path != nullptr ? path : "";
    for (char& c : native)
        if (c == '\\')
            c = '/';
    return native;
}

fs::path ToPath(const std::string& nativePath) {
    return fs::path(nativePath);
}

std::string FromPath(const fs::path& path) {
    return path.string();
}

std::string SqliteFileName(const std::string& nativePath) {
    return nativePath;
}

} // namespace DBToolsEngine
