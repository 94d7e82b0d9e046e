// InstallCheck_win.cpp - the install as Windows' loader finds it.
#include "InstallCheck.h"

#include "KarvelModules.h"
#include "Win32.h"

namespace KarvelHost {

InstallLookup SystemInstallLookup(std::string& /*unavailable*/) {
    InstallLookup lookup;
    // The places, in the order, where the loader looks for a bare name: the
    // program's folder first, then the system's folders and PATH.
    lookup.find = [](const std::string& module) {
        char found[MAX_PATH];
        DWORD length = SearchPathA(nullptr, module.c_str(), nullptr, sizeof found, found, nullptr);
        return length > 0 && length < sizeof found ? std::string(found, length) : std::string();
    };
    lookup.notFound = [](const std::string& module) { return NotFoundLine(module.c_str()); };
    lookup.folderOf = [](const std::string& file) { return file.substr(0, file.find_last_of("\\/") + 1); };
    lookup.fileIn = [](const std::string& folder, const std::string& module) {
        return ModuleFileIn(folder, module.c_str());
    };
    lookup.notFoundIn = [](const std::string& folder, const std::string& module, const std::string& folderIs) {
        return NotFoundInLine(folder, module.c_str(), folderIs);
    };
    lookup.exists = [](const std::string& file) { return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES; };
    lookup.read = PeTables::ReadFile;
    return lookup;
}

} // namespace KarvelHost
