// KarvelModules.h - Karvel.dll, the modules it needs and the bridge that the
// program calls it through, loaded when a command runs rather than when the
// program starts: the program answers --help and --version without them, and
// names the one that is missing.
#pragma once

#include "CallStatus.h"
#include "KarvelHostBridge.h"
#include "ScopedLibrary.h"
#include "Win32.h"

#include <string>

namespace KarvelHost {

// The modules that the program loads beside the database tools (DBTools.h).
constexpr char kUtilitiesModule[] = "VemoUtilities.dll";
constexpr char kKarvelModule[] = "Karvel.dll";
constexpr char kBridgeModule[] = "KarvelHostBridge.dll";

// Why LoadLibraryA(moduleName) has just failed, in one line that names the
// module and where it was looked for. Call it right after the failure.
std::string LoadFailure(const char* moduleName);

// The line for a module that is nowhere the system looks for a bare name:
// "dbtool9.dll not found: looked for in ...".
std::string NotFoundLine(const char* moduleName);

// The line for a module that is not at the file ModuleFileIn(folder,
// moduleName), in the folder that `folderIs` tells the reader of.
std::string NotFoundInLine(const std::string& folder, const char* moduleName, const std::string& folderIs);

// The file that LoadLibraryA(folder + moduleName) opens; `folder` ends in
// its separator.
std::string ModuleFileIn(const std::string& folder, const char* moduleName);

// Why LoadLibraryA(folder + moduleName) has just failed, in one line that
// names the module and the file looked for in `folder`, which `folderIs`
// tells the reader of ("dbtool9.dll's folder"). Call it right after the
// failure.
std::string LoadFailureIn(const std::string& folder, const char* moduleName, const std::string& folderIs);

class KarvelModules {
public:
    // Loads the utility library and the database tools that Karvel.dll
    // imports, then Karvel.dll and the bridge, each found as the system
    // finds it, and finds the bridge's functions. False, with `problem` set,
    // when one of them fails.
    KarvelModules() = default;
    KarvelModules(const KarvelModules&) = delete;
    KarvelModules& operator=(const KarvelModules&) = delete;
    bool Load(std::string& problem);

    // Valid after Load succeeded, while this lives.
    HMODULE Utilities() const { return m_utilities.get(); }

    // What stops the unload from running dbtool9a.dll, which it loads by
    // its full path from the folder that dbtool9.dll was loaded from: the
    // module missing there, failing to load, or lacking an entry point; ""
    // when nothing does. Loads the module and frees it again.
    std::string UnloadToolsProblem() const;

    // Whether the utility library places the path on this machine, where
    // the unload takes the database file from the connection string's DBF
    // and not from its database path; 1 yes, 0 no, -1 out of memory.
    int PathIsOnThisMachine(const std::string& path) const {
        return m_bridge.KarvelHostPathIsOnThisMachine(path.c_str());
    }

    // The library's two operations, through the bridge, after Load succeeded.
    CallStatus RenameLog(const std::string& databaseFile) const;
    CallStatus Unload(const std::string& reloadDirectory, const std::string& unloadDirectory,
                      const std::string& connectionString, const std::string& databasePath) const;

private:
    // Each of the bridge's functions, under its own name.
    struct Bridge {
#define KARVEL_HOST_BRIDGE_FUNCTION(Result, Name, parameters) decltype(&::Name) Name = nullptr;
#include "KarvelHostBridgeFunctions.h"
#undef KARVEL_HOST_BRIDGE_FUNCTION
    };

    // The status that `answer` and `status` tell, read out and freed.
    CallStatus ReadOut(KarvelHostAnswer answer, KarvelHostStatus* status) const;

    // In the order of loading: members go in the reverse order of their
    // declaration, so each module is freed before those it imports.
    ScopedLibrary m_utilities;
    ScopedLibrary m_tools;
    ScopedLibrary m_karvel;
    ScopedLibrary m_bridgeModule;
    Bridge m_bridge;
};

} // namespace KarvelHost
