// KarvelModules.h - Karvel.dll and the modules it needs, loaded when a
// command runs rather than when the program starts: the program answers
// --help and --version without them, and names the one that is missing.
#pragma once

#include "Karvel.h"
#include "ScopedLibrary.h"
#include "Win32.h"

#include <string>
#include <vector>

namespace KarvelHost {

// Why LoadLibraryA(moduleName) has just failed, in one line that names the
// module and where it was looked for. Call it right after the failure.
std::string LoadFailure(const char* moduleName);

// The library's two operations, as the header declares them.
using RenameEntry = decltype(&Karvel::RenamePreSA10TransactionLog);
using UnloadEntry = decltype(&Karvel::UnloadPreSA10Database);

class KarvelModules {
public:
    // Loads the utility library and the database tools that Karvel.dll
    // imports, then Karvel.dll, each found as the system finds it, and finds
    // both operations under the names of either C++ ABI that Karvel.dll is
    // built in. False, with `problem` set, when one of them fails.
    KarvelModules() = default;
    KarvelModules(const KarvelModules&) = delete;
    KarvelModules& operator=(const KarvelModules&) = delete;
    bool Load(std::string& problem);

    // Valid after Load succeeded, while this lives.
    HMODULE Utilities() const { return m_utilities; }
    RenameEntry Rename() const { return m_rename; }
    UnloadEntry Unload() const { return m_unload; }

    ~KarvelModules() {
        while (!m_loaded.empty())
            m_loaded.pop_back();
    }

private:
    // Freed in the reverse order of loading.
    std::vector<ScopedLibrary> m_loaded;
    HMODULE m_utilities = nullptr;
    RenameEntry m_rename = nullptr;
    UnloadEntry m_unload = nullptr;
};

} // namespace KarvelHost
