// KarvelModules_win.cpp - why a module did not load, on Windows.
#include "KarvelModules.h"

namespace KarvelHost {

namespace {

// The system's text for an error code about the module file `file`,
// without its final line break. Some texts name the file as the insert %1
// ("Bad EXE format for %1."), which FormatMessage leaves as it is when told
// to ignore inserts: filled from an argument array instead, an insert that
// the text numbers higher would read past the array.
std::string SystemMessage(DWORD error, const std::string& file) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    std::string message(text, length);
    constexpr char kFileInsert[] = "%1";
    for (size_t at = message.find(kFileInsert); at != std::string::npos;
         at = message.find(kFileInsert, at + file.size()))
        message.replace(at, sizeof kFileInsert - 1, file);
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
        return std::string("cannot load ") + found + ": " + SystemMessage(error, found);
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
    return "cannot load " + file + " (" + folderIs + "): " + SystemMessage(error, file);
}

} // namespace KarvelHost
