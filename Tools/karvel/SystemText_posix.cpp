// SystemText_posix.cpp - system texts on Linux, which are UTF-8 already.
#include "SystemText.h"

#include <algorithm>

namespace KarvelHost {

std::filesystem::path ToolsPath(const std::string& text) {
    std::string name = text;
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string ToUtf8(const std::string& systemText) {
    return systemText;
}

} // namespace KarvelHost
