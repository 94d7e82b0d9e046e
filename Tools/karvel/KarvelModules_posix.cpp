// KarvelModules_posix.cpp - why a module did not load, on Linux, where a
// module named NAME.dll is libNAME.so beside the program.
#include "KarvelModules.h"

#include <dlfcn.h>

#include <filesystem>

namespace KarvelHost {

namespace {

// The file that LoadLibraryA(moduleName) opens: libNAME.so beside the program.
std::string BesideProgram(const char* moduleName) {
    char program[4096];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::filesystem::path folder = std::filesystem::path(std::string(program, length)).parent_path();
    return ModuleFileIn(folder.string() + "/", moduleName);
}

} // namespace

std::string LoadFailure(const char* moduleName) {
    const char* reason = dlerror();
    std::string file = BesideProgram(moduleName);
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return NotFoundLine(moduleName);
    return "cannot load " + file + ": " + (reason != nullptr ? reason : "the loader gave no reason");
}

std::string NotFoundLine(const char* moduleName) {
    return std::string(moduleName) + " not found: looked for " + BesideProgram(moduleName) + ", beside the program";
}

std::string ModuleFileIn(const std::string& folder, const char* moduleName) {
    std::string name = moduleName;
    // Plain joining, so the folder must bring its separator: "/opt/k/" and "Karvel.dll" give
    // "/opt/k/libKarvel.so". A name without a dot is kept whole.
    return folder + "lib" + name.substr(0, name.rfind('.')) + ".so";
}

std::string LoadFailureIn(const std::string& folder, const char* moduleName, const std::string& folderIs) {
    const char* reason = dlerror();
    std::string file = ModuleFileIn(folder, moduleName);
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return NotFoundInLine(folder, moduleName, folderIs);
    return "cannot load " + file + " (" + folderIs + "): " + (reason != nullptr ? reason : "the loader gave no reason");
}

} // namespace KarvelHost
