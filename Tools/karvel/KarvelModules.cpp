// KarvelModules.cpp - loading Karvel.dll and what it imports, and finding
// its operations.
#include "KarvelModules.h"

#include "ModuleLookup.h"

#include <utility>

namespace KarvelHost {

namespace {

// In the order they are loaded: Karvel.dll last, so that a module it imports
// and that is missing is named as itself rather than as Karvel.dll.
constexpr const char* kUtilitiesModule = "VemoUtilities.dll";
constexpr const char* kToolsModule = "dbtool9.dll";
constexpr const char* kKarvelModule = "Karvel.dll";

// Each operation's exported names: GCC's (the MinGW and Linux builds), then
// Microsoft's (the product's).
constexpr const char* kRenameNames[] = {
    "_ZN6Karvel27RenamePreSA10TransactionLogEPKc",
    "?RenamePreSA10TransactionLog@Karvel@@SA?AVStatus@Util@@PBD@Z",
};
constexpr const char* kUnloadNames[] = {
    "_ZN6Karvel21UnloadPreSA10DatabaseERKN4Util7TStringIcNS0_16TStringAllocatorIcEEEERS4_S6_S6_",
    "?UnloadPreSA10Database@Karvel@@SA?AVStatus@Util@@ABV?$TString@DV?$TStringAllocator@D@Util@@@3@AAV43@00@Z",
};

} // namespace

bool KarvelModules::Load(std::string& problem) {
    for (const char* name : {kUtilitiesModule, kToolsModule, kKarvelModule}) {
        ScopedLibrary module(name);
        if (!module.is_valid()) {
            problem = LoadFailure(name);
            return false;
        }
        m_loaded.push_back(std::move(module));
    }
    m_utilities = m_loaded.front().get();
    HMODULE karvel = m_loaded.back().get();
    m_rename = FirstExportAs<RenameEntry>(karvel, kRenameNames);
    m_unload = FirstExportAs<UnloadEntry>(karvel, kUnloadNames);
    if (m_rename == nullptr || m_unload == nullptr) {
        problem = std::string(kKarvelModule) + " exports neither ABI's names of its two operations";
        return false;
    }
    return true;
}

} // namespace KarvelHost
