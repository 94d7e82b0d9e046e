// InstallCheck.cpp - the checks of an install, from Karvel.dll's import
// table, and what they say.
#include "InstallCheck.h"

#include "DBTools.h"
#include "KarvelModules.h"
#include "SystemText.h"

#include <algorithm>
#include <cstring>

namespace KarvelHost {

namespace {

constexpr char kRebuild[] = "build Karvel.dll against the maker's headers (-DKARVEL_UTILITIES_HEADERS=FOLDER)";
constexpr char kToolsFolderIs[] = "dbtool9.dll's folder";
// The entry points that the unload looks up in dbtool9a.dll, in its order.
constexpr const char* kUnloadToolsEntryPoints[] = {DB_TOOLS_INIT_EXPORT, DB_UNLOAD_EXPORT, DB_TOOLS_FINI_EXPORT};

// Module names as the loader compares them: ASCII letters in either case.
bool SameModule(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

unsigned BitCount(unsigned bits) {
    unsigned count = 0;
    for (; bits != 0; bits &= bits - 1)
        ++count;
    return count;
}

InstallCheck Check(bool passed, const std::string& module, const std::string& file, const std::string& message) {
    InstallCheck check;
    check.passed = passed;
    check.module = module;
    check.file = file;
    check.message = message;
    return check;
}

// What the utility library or the tools must export for Karvel.dll: each
// name and ordinal it imports from them, a check of its own where it is
// missing, one for all when none is.
void CheckExports(const PeTables::ImportedModule& imported, const std::string& file, const PeTables::Tables& tables,
                  const std::vector<OpenChoice>& choices, std::vector<InstallCheck>& checks) {
    std::vector<std::string> names;
    std::vector<unsigned> ordinals;
    for (const PeTables::Export& entry : tables.exports) {
        ordinals.push_back(entry.ordinal);
        if (!entry.name.empty())
            names.push_back(entry.name);
    }
    const std::string& module = imported.module;
    bool allThere = true;
    for (const std::string& name : imported.names) {
        if (std::find(names.begin(), names.end(), name) != names.end())
            continue;
        allThere = false;
        InstallCheck check = Check(false, module, file, module + " lacks " + name + ", which Karvel.dll imports");
        check.importedName = name;
        check.exportedName = NearMiss(name, names, choices, check.choices);
        if (!check.exportedName.empty())
            check.message = module + " exports " + check.exportedName + ", " + Listed(check.choices) +
                            ", in place of " + name + ", which Karvel.dll imports: " + kRebuild;
        checks.push_back(check);
    }
    std::vector<std::string> ordinalTexts;
    for (unsigned ordinal : imported.ordinals) {
        ordinalTexts.push_back(std::to_string(ordinal));
        if (std::find(ordinals.begin(), ordinals.end(), ordinal) != ordinals.end())
            continue;
        allThere = false;
        InstallCheck check = Check(false, module, file,
                                   module + " lacks the ordinal " + ordinalTexts.back() + ", which Karvel.dll imports");
        check.importedOrdinal = static_cast<long>(ordinal);
        checks.push_back(check);
    }
    if (!allThere)
        return;
    std::vector<std::string> what;
    if (!imported.names.empty())
        what.push_back(imported.names.size() == 1 ? "the one name"
                                                  : "the " + std::to_string(imported.names.size()) + " names");
    if (!imported.ordinals.empty())
        what.push_back(std::string(imported.ordinals.size() == 1 ? "the ordinal " : "the ordinals ") +
                       Listed(ordinalTexts));
    checks.push_back(
        Check(true, module, file, module + " exports " + Listed(what) + " that Karvel.dll imports from it"));
}

// dbtool9a.dll, which the unload loads by its full path from dbtool9.dll's
// folder, and the entry points it looks up there.
void CheckUnloadTools(const InstallLookup& lookup, const std::string& toolsFile, std::vector<InstallCheck>& checks) {
    const std::string module = DB_UNLOAD_TOOLS_MODULE;
    const std::string folder = lookup.folderOf(toolsFile);
    const std::string file = lookup.fileIn(folder, module);
    if (!lookup.exists(file)) {
        checks.push_back(Check(false, module, "", lookup.notFoundIn(folder, module, kToolsFolderIs)));
        return;
    }
    PeTables::Tables tables;
    std::string problem;
    if (!lookup.read(file, tables, problem)) {
        checks.push_back(Check(false, module, file, module + ": " + file + " cannot be read: " + problem));
        return;
    }
    checks.push_back(Check(true, module, file, module + ": " + file + " (" + kToolsFolderIs + ")"));
    std::vector<std::string> entryPoints;
    bool allThere = true;
    for (const char* entryPoint : kUnloadToolsEntryPoints) {
        entryPoints.push_back(entryPoint);
        bool exported = std::any_of(tables.exports.begin(), tables.exports.end(),
                                    [&](const PeTables::Export& entry) { return entry.name == entryPoint; });
        if (exported)
            continue;
        allThere = false;
        InstallCheck check =
            Check(false, module, file, module + " lacks the entry point " + entryPoint + ", which the unload looks up");
        check.importedName = entryPoint;
        checks.push_back(check);
    }
    if (allThere)
        checks.push_back(
            Check(true, module, file,
                  module + " exports the entry points " + Listed(entryPoints) + " that the unload looks up"));
}

} // namespace

const std::vector<OpenChoice>& OpenChoices() {
    static const std::vector<OpenChoice> choices = {
#define KARVEL_OPEN_CHOICE(name, here, otherWay, words) {name, here, otherWay, words},
#include "OpenChoices.inc"
#undef KARVEL_OPEN_CHOICE
    };
    return choices;
}

std::string NearMiss(const std::string& imported, const std::vector<std::string>& exports,
                     const std::vector<OpenChoice>& choices, std::vector<std::string>& applied) {
    std::vector<const OpenChoice*> own;
    for (const OpenChoice& choice : choices)
        if (imported == choice.name)
            own.push_back(&choice);
    // Each subset of the name's choices, the smaller first; two ways of one
    // choice change the same part, so a subset that holds both makes nothing.
    const unsigned subsets = 1u << own.size();
    for (unsigned size = 1; size <= own.size(); ++size) {
        for (unsigned subset = 1; subset < subsets; ++subset) {
            if (BitCount(subset) != size)
                continue;
            std::vector<std::string> words;
            std::string name = imported;
            bool made = true;
            for (unsigned i = 0; made && i < own.size(); ++i) {
                if ((subset & 1u << i) == 0)
                    continue;
                std::size_t at = name.find(own[i]->here);
                made = at != std::string::npos;
                if (made) {
                    name.replace(at, std::strlen(own[i]->here), own[i]->otherWay);
                    words.push_back(own[i]->words);
                }
            }
            if (made && std::find(exports.begin(), exports.end(), name) != exports.end()) {
                applied = words;
                return name;
            }
        }
    }
    applied.clear();
    return "";
}

std::vector<InstallCheck> CheckInstall(const InstallLookup& lookup, const std::vector<OpenChoice>& choices) {
    std::vector<InstallCheck> checks;
    const std::string karvelFile = lookup.find(kKarvelModule);
    if (karvelFile.empty()) {
        checks.push_back(Check(false, kKarvelModule, "", lookup.notFound(kKarvelModule)));
        return checks;
    }
    PeTables::Tables karvel;
    std::string problem;
    if (!lookup.read(karvelFile, karvel, problem)) {
        checks.push_back(Check(false, kKarvelModule, karvelFile,
                               std::string(kKarvelModule) + ": " + karvelFile + " cannot be read: " + problem));
        return checks;
    }
    checks.push_back(Check(true, kKarvelModule, karvelFile, std::string(kKarvelModule) + ": " + karvelFile));

    std::string toolsFile;
    for (const PeTables::ImportedModule& imported : karvel.imports) {
        const std::string& module = imported.module;
        const std::string file = lookup.find(module);
        if (file.empty()) {
            checks.push_back(Check(false, module, "", lookup.notFound(module)));
            continue;
        }
        // Of the rest, the system's and the C runtime's modules, being found
        // is enough: the closed libraries are the ones whose names vary.
        const bool tools = SameModule(module, DB_TOOLS_MODULE);
        if (!tools && !SameModule(module, kUtilitiesModule)) {
            checks.push_back(Check(true, module, file, module + ": " + file));
            continue;
        }
        PeTables::Tables tables;
        if (!lookup.read(file, tables, problem)) {
            checks.push_back(Check(false, module, file, module + ": " + file + " cannot be read: " + problem));
            continue;
        }
        checks.push_back(Check(true, module, file, module + ": " + file));
        CheckExports(imported, file, tables, choices, checks);
        if (tools)
            toolsFile = file;
    }
    if (!toolsFile.empty())
        CheckUnloadTools(lookup, toolsFile, checks);
    return checks;
}

bool InstallFits(const std::vector<InstallCheck>& checks) {
    return std::all_of(checks.begin(), checks.end(), [](const InstallCheck& check) { return check.passed; });
}

std::vector<std::string> InstallCheckLines(const std::vector<InstallCheck>& checks) {
    std::vector<std::string> lines;
    for (const InstallCheck& check : checks)
        lines.push_back((check.passed ? "ok      " : "FAILED  ") + check.message);
    const long failed =
        std::count_if(checks.begin(), checks.end(), [](const InstallCheck& check) { return !check.passed; });
    const std::string count = std::to_string(checks.size());
    lines.push_back(failed == 0
                        ? "all " + count + " checks passed: this install fits"
                        : std::to_string(failed) + " of " + count + " checks failed: this install does not fit");
    return lines;
}

nlohmann::ordered_json InstallCheckJson(const std::vector<InstallCheck>& checks) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const InstallCheck& check : checks) {
        nlohmann::ordered_json imported;
        if (!check.importedName.empty())
            imported = check.importedName;
        else if (check.importedOrdinal >= 0)
            imported = check.importedOrdinal;
        nlohmann::ordered_json choices = nlohmann::ordered_json::array();
        for (const std::string& choice : check.choices)
            choices.push_back(choice);
        list.push_back({
            {"passed", check.passed},
            {"module", check.module},
            {"file", check.file.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(ToUtf8(check.file))},
            {"message", ToUtf8(check.message)},
            {"imported", imported},
            {"exported",
             check.exportedName.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(check.exportedName)},
            {"choices", choices},
        });
    }
    return {{"operation", "check-install"}, {"fits", InstallFits(checks)}, {"checks", list}};
}

} // namespace KarvelHost
