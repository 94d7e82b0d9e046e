// ModuleExports_win.cpp - export names from the PE export table of a loaded
// module's file.
#include "ModuleExports.h"

#include "PeTables.h"

namespace Testing {

std::vector<std::string> ExportedNames(HMODULE module) {
    std::vector<std::string> names;
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (module == nullptr || length == 0 || length >= sizeof path)
        return names;
    PeTables::Tables tables;
    std::string problem;
    if (!PeTables::ReadFile(path, tables, problem))
        return names;
    // An export by ordinal alone has no name; it counts as an unnamed entry.
    for (const PeTables::Export& entry : tables.exports)
        names.push_back(entry.name);
    return names;
}

} // namespace Testing
