// InstallCheck.h - karvel check-install: whether the modules that Karvel.dll
// needs are where the loader finds them, and whether each holds what
// Karvel.dll takes from it. Karvel.dll's own import table says what that
// is; the files are read, never loaded, so that a misfit that the loader
// would refuse is named rather than met.
#pragma once

#include "PeTables.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace KarvelHost {

// One choice that the utility library's interface leaves open, in one name
// that Karvel.dll imports (Platform/Util/OpenChoices.txt): the part of the
// name that the choice makes, here and the other way, and the other way in
// words.
struct OpenChoice {
    const char* name;
    const char* here;
    const char* otherWay;
    const char* words;
};

// Every row of OpenChoices.txt.
const std::vector<OpenChoice>& OpenChoices();

// The name that `exports` holds in place of `imported`, made from it by the
// fewest of `choices` that make one; "" when none does. `applied` gets the
// choices' words, in the list's order.
std::string NearMiss(const std::string& imported, const std::vector<std::string>& exports,
                     const std::vector<OpenChoice>& choices, std::vector<std::string>& applied);

struct InstallCheck {
    bool passed = false;
    std::string module; // the module the check is of, as Karvel.dll names it
    std::string file;   // the module's file; "" when it was not found
    std::string message;
    // A name or ordinal that Karvel.dll imports and the module lacks;
    // for a name, what the module exports in its place, and the choices
    // that tell the two apart.
    std::string importedName;
    long importedOrdinal = -1;
    std::string exportedName;
    std::vector<std::string> choices;
};

// Where the checks find the modules, how they name the files and what is
// missing, and how they read the tables: the system's ways in the program,
// a test's own in its tests.
struct InstallLookup {
    // The file that the loader takes for a bare module name; "" for none.
    std::function<std::string(const std::string& module)> find;
    // The line for a module that `find` did not find.
    std::function<std::string(const std::string& module)> notFound;
    // The folder of `file`, with its separator; the file of `module` in a
    // folder; the line for a module that is not there, in the folder that
    // `folderIs` tells the reader of.
    std::function<std::string(const std::string& file)> folderOf;
    std::function<std::string(const std::string& folder, const std::string& module)> fileIn;
    std::function<std::string(const std::string& folder, const std::string& module, const std::string& folderIs)>
        notFoundIn;
    std::function<bool(const std::string& file)> exists;
    std::function<bool(const std::string& file, PeTables::Tables& tables, std::string& problem)> read;
};

// Every check, in order: Karvel.dll; each module it imports, found, and for
// the utility library and the tools each name and ordinal it takes from
// them; dbtool9a.dll beside dbtool9.dll, with its entry points.
std::vector<InstallCheck> CheckInstall(const InstallLookup& lookup, const std::vector<OpenChoice>& choices);

// The lookup of the system the program runs on; `unavailable` is set, and
// nothing else, where there is no Windows install to check.
InstallLookup SystemInstallLookup(std::string& unavailable);

// Whether every check passed.
bool InstallFits(const std::vector<InstallCheck>& checks);

// "ok      <message>" or "FAILED  <message>", one line per check, then the
// summary line.
std::vector<std::string> InstallCheckLines(const std::vector<InstallCheck>& checks);

// The checks as one JSON object; see 'karvel help json'.
nlohmann::ordered_json InstallCheckJson(const std::vector<InstallCheck>& checks);

} // namespace KarvelHost
