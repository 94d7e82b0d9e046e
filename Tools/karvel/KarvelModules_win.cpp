// KarvelModules_win.cpp - why a module did not load, on Windows.
#include "KarvelModules.h"

#include "SystemText.h"

namespace KarvelHost {

namespace {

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
        return std::string("cannot load ") + found + ": " + SystemErrorText(error, found);
    return NotFoundLine(moduleName);
}

std::string NotFoundLine(const char* moduleName) {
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
        return NotFoundInLine(folder, moduleName, folderIs);
    return "cannot load " + file + " (" + folderIs + "): " + SystemErrorText(error, file);
}

} // namespace KarvelHost
