// KarvelModules_win.cpp - why a module did not load, on Windows.
#include "KarvelModules.h"

namespace KarvelHost {

namespace {

// The system's text for an error code, without its final line break.
std::string SystemMessage(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty())
        message = "error " + std::to_string(error);
    return message;
}

std::string ProgramFolder() {
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string path(program, length < sizeof program ? length : 0);
    return path.substr(0, path.find_last_of("\\/"));
}

} // namespace

// A module that is there but does not load (another architecture, a module
// of its own missing) is told from one that is nowhere by looking for it as
// the system looks for a bare name.
std::string LoadFailure(const char* moduleName) {
    DWORD error = GetLastError();
    char found[MAX_PATH];
    DWORD length = SearchPathA(nullptr, moduleName, nullptr, sizeof found, found, nullptr);
    if (length > 0 && length < sizeof found)
        return std::string("cannot load ") + found + ": " + SystemMessage(error);
    return std::string(moduleName) + " not found: looked for in " + ProgramFolder() +
           " (the program's folder), the system folders, the current folder and the folders on PATH";
}

std::string ModuleFileIn(const std::string& folder, const char* moduleName) {
    return folder + moduleName;
}

std::string LoadFailureIn(const std::string& folder, const char* moduleName, const std::string& folderIs) {
    DWORD error = GetLastError();
    std::string file = ModuleFileIn(folder, moduleName);
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::string(moduleName) + " not found: looked for " + file + " (" + folderIs + ")";
    return "cannot load " + file + " (" + folderIs + "): " + SystemMessage(error);
}

} // namespace KarvelHost
