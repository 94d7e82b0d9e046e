// KarvelModules.cpp - loading Karvel.dll and what it imports, and calling it
// through the bridge.
#include "KarvelModules.h"

#include "DBTools.h"

#include <memory>
#include <utility>

namespace KarvelHost {

namespace {

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

std::string NotFoundInLine(const std::string& folder, const char* moduleName, const std::string& folderIs) {
    return std::string(moduleName) + " not found: looked for " + ModuleFileIn(folder, moduleName) + " (" + folderIs +
           ")";
}

bool KarvelModules::Load(std::string& problem) {
    // The bridge last, and Karvel.dll before it, so that a module that one of
    // them imports and that is missing is named as itself rather than as the
    // module that imports it.
    const std::pair<const char*, ScopedLibrary*> modules[] = {
        {kUtilitiesModule, &m_utilities},
        {DB_TOOLS_MODULE, &m_tools},
        {kKarvelModule, &m_karvel},
        {kBridgeModule, &m_bridgeModule},
    };
    for (const auto& [name, module] : modules) {
        *module = ScopedLibrary(name);
        if (!module->is_valid()) {
            problem = LoadFailure(name);
            return false;
        }
    }
    // The last one missing; each is looked up under the name it is declared by.
    const char* missing = nullptr;
#define KARVEL_HOST_BRIDGE_FUNCTION(Result, Name, parameters)                                                          \
  if (!(m_bridge.Name = m_bridgeModule.GetFunction<decltype(m_bridge.Name)>(#Name)))                                   \
    missing = #Name;
#include "KarvelHostBridgeFunctions.h"
#undef KARVEL_HOST_BRIDGE_FUNCTION
    if (missing != nullptr) {
        problem = std::string(kBridgeModule) + " lacks " + missing + ": it is not the bridge of this program";
        return false;
    }
    return true;
}

std::string KarvelModules::UnloadToolsProblem() const {
    char path[32768];
    DWORD length = GetModuleFileNameA(m_tools.get(), path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return "";
    std::string folder(path, length);
    folder.erase(folder.find_last_of("\\/") + 1);
    const std::string folderIs = std::string(DB_TOOLS_MODULE) + "'s folder";
    ScopedLibrary module((folder + DB_UNLOAD_TOOLS_MODULE).c_str());
    if (!module.is_valid())
        return LoadFailureIn(folder, DB_UNLOAD_TOOLS_MODULE, folderIs);
    DBUnloadToolsEntryPoints tools = DBUnloadToolsEntryPoints::Resolve(module);
    if (tools.AllFound())
        return "";
    // The first one missing, in the order the unload looks them up.
    const char* missing = tools.dbUnload == nullptr      ? DB_UNLOAD_EXPORT
                          : tools.dbToolsInit == nullptr ? DB_TOOLS_INIT_EXPORT
                                                         : DB_TOOLS_FINI_EXPORT;
    return ModuleFileIn(folder, DB_UNLOAD_TOOLS_MODULE) + " (" + folderIs + ") lacks the entry point " + missing;
}

CallStatus KarvelModules::RenameLog(const std::string& databaseFile) const {
    KarvelHostStatus* status = nullptr;
    KarvelHostAnswer answer = m_bridge.KarvelHostRenameLog(databaseFile.c_str(), &status);
    return ReadOut(answer, status);
}

CallStatus KarvelModules::Unload(const std::string& reloadDirectory, const std::string& unloadDirectory,
                                 const std::string& connectionString, const std::string& databasePath) const {
    KarvelHostStatus* status = nullptr;
    KarvelHostAnswer answer = m_bridge.KarvelHostUnload(reloadDirectory.c_str(), unloadDirectory.c_str(),
                                                        connectionString.c_str(), databasePath.c_str(), &status);
    return ReadOut(answer, status);
}

CallStatus KarvelModules::ReadOut(KarvelHostAnswer answer, KarvelHostStatus* status) const {
    // Freed whatever happens below: a copy of its texts may throw.
    std::unique_ptr<KarvelHostStatus, decltype(m_bridge.KarvelHostFreeStatus)> owned(status,
                                                                                     m_bridge.KarvelHostFreeStatus);
    CallStatus read;
    if (answer != KarvelHostReturned || status == nullptr) {
        read.returned = false;
        return read;
    }
    read.code = m_bridge.KarvelHostStatusCode(status);
    read.message = Text(m_bridge.KarvelHostStatusMessage(status));
    int count = m_bridge.KarvelHostStatusAttributeCount(status);
    for (int i = 0; i < count; ++i) {
        StatusAttribute attribute;
        attribute.name = Text(m_bridge.KarvelHostStatusAttributeName(status, i));
        attribute.isText = m_bridge.KarvelHostStatusAttributeIsText(status, i) != 0;
        if (attribute.isText)
            attribute.text = Text(m_bridge.KarvelHostStatusAttributeText(status, i));
        else
            attribute.number = m_bridge.KarvelHostStatusAttributeNumber(status, i);
        read.attributes.push_back(std::move(attribute));
    }
    return read;
}

} // namespace KarvelHost
