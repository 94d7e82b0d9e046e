// InstallCheckTest.cpp - check-install on installs laid out here as tables:
// the modules a lookup finds, and what each exports. The open choices are
// the program's own list, checked against the names Karvel.dll imports.
#include "InstallCheck.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KarvelHost::InstallCheck;
using KarvelHost::OpenChoice;
using KarvelHost::OpenChoices;

// The names that Karvel.dll imports from the utility library, as
// MicrosoftNames.txt lists them.
std::vector<std::string> MicrosoftNames() {
    // Gives an empty list when the file cannot be opened, without reporting it here. The caller
    // asserts that there are names, and so turns a wrong path into a clear failure.
    std::vector<std::string> names;
    std::ifstream list(KARVEL_MICROSOFT_NAMES);
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // The name ends at the first blank, and what follows it on the line is dropped. Without a
        // blank, find gives npos and substr takes the whole line.
        names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

// Makes the name that one choice leads to, on a copy. The name must contain choice.here: otherwise
// find gives npos and replace throws std::out_of_range. Only the first place is changed, which is
// why the test below insists that the part stands once.
std::string Replaced(std::string name, const OpenChoice& choice) {
    return name.replace(name.find(choice.here), std::string(choice.here).size(), choice.otherWay);
}

TEST(OpenChoices, EachChangesOnePartOfANameThatKarvelImports) {
    const std::vector<std::string> names = MicrosoftNames();
    ASSERT_FALSE(names.empty()) << "no names in " << KARVEL_MICROSOFT_NAMES;
    // With an empty list the loop would check nothing and the test would pass, so both lists are
    // required to hold something first.
    ASSERT_FALSE(OpenChoices().empty());
    for (const OpenChoice& choice : OpenChoices()) {
        SCOPED_TRACE(std::string(choice.name) + " " + choice.here);
        const std::string name = choice.name;
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << "not a name Karvel.dll imports";
        const std::size_t at = name.find(choice.here);
        // Ends the test when the part is not in the name, since the search from at + 1 and the
        // call of Replaced below both rely on a valid position.
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(name.find(choice.here, at + 1), std::string::npos) << "the part stands twice";
        EXPECT_STRNE(choice.here, choice.otherWay);
        // The report sets these words between the exported and the imported name, as in "a pointer
        // where Karvel.dll takes a reference", so each must be phrased around this middle part.
        EXPECT_NE(std::string(choice.words).find(" where Karvel.dll "), std::string::npos) << choice.words;
        // Every other choice of the name, made first, leaves this part as it
        // was, unless it is another way of the same part.
        for (const OpenChoice& other : OpenChoices()) {
            // Choices with the same part are alternatives, of which one name can take just one, so
            // they need not survive each other. All other pairs for a name must be combinable in
            // either order, as NearMiss may need several at once.
            if (&other == &choice || name != other.name || std::string(other.here) == choice.here)
                continue;
            SCOPED_TRACE(std::string("after ") + other.here);
            EXPECT_NE(Replaced(name, other).find(choice.here), std::string::npos) << "the two parts overlap";
        }
    }
}

// One imported name that the module lacks, and what NearMiss must say of it: found is the expected
// return value, "" when no export is close enough, and words explain the choices that lead there,
// in the order reported.
struct NearMissCase {
    const char* what;
    std::string imported;
    std::string exported; // in the module's table beside the unrelated names; "" for none
    std::string found;
    std::vector<std::string> words;
};

TEST(OpenChoices, NameAMissingNameByTheFewestChoicesThatMakeAnExportedOne) {
    const std::string kAssert = "??0AssertFunctor@Ops@Util@@QAE@AAV12@PBDJ11W4EventType@12@@Z";
    const std::string kDoExecute =
        "?DoExecute@AsynchronousOperation@Util@@AAEJPAVWorkerCommand@12@PAVUpdateCallback@2@@Z";
    // The number of choices follows from the differing parts: AAV12 against PAV12 is one, and
    // PBDJ11 against PBDH11 a second. In the case that no choice makes, the export differs in YG
    // as well as in the pointer, so changing the reference alone gives a name that is not
    // exported. A choice belongs to one whole name, so J against H counts for the AssertFunctor
    // name and not for Status.
    const NearMissCase cases[] = {
        {"one choice",
         "?GetOps@Util@@YAAAVOps@1@XZ",
         "?GetOps@Util@@YAPAVOps@1@XZ",
         "?GetOps@Util@@YAPAVOps@1@XZ",
         {"a pointer where Karvel.dll takes a reference"}},
        {"two choices in one name",
         kAssert,
         "??0AssertFunctor@Ops@Util@@QAE@PAV12@PBDH11W4EventType@12@@Z",
         "??0AssertFunctor@Ops@Util@@QAE@PAV12@PBDH11W4EventType@12@@Z",
         {"an Ops* where Karvel.dll passes an Ops&", "the line as an int where Karvel.dll passes a long"}},
        {"three choices in one name",
         kAssert,
         "??0AssertFunctor@Ops@Util@@QAE@PAU12@PBDH11W4EventType@12@@Z",
         "??0AssertFunctor@Ops@Util@@QAE@PAU12@PBDH11W4EventType@12@@Z",
         {"an Ops* where Karvel.dll passes an Ops&", "Ops a struct where Karvel.dll has a class",
          "the line as an int where Karvel.dll passes a long"}},
        {"the second of two ways of one choice",
         kDoExecute,
         "?DoExecute@AsynchronousOperation@Util@@QAEJPAVWorkerCommand@12@PAVUpdateCallback@2@@Z",
         "?DoExecute@AsynchronousOperation@Util@@QAEJPAVWorkerCommand@12@PAVUpdateCallback@2@@Z",
         {"a public member where Karvel.dll calls a private one"}},
        {"a name that no choice makes", "?GetOps@Util@@YAAAVOps@1@XZ", "?GetOps@Util@@YGPAVOps@1@XZ", "", {}},
        {"nothing like it exported", "?GetOps@Util@@YAAAVOps@1@XZ", "", "", {}},
        {"a name without choices", "??0Status@Util@@QAE@JPBD@Z", "??0Status@Util@@QAE@HPBD@Z", "", {}},
    };
    for (const NearMissCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Two unrelated exports are always present, so a search that finds nothing has still had
        // names to reject.
        std::vector<std::string> exports = {"??1Status@Util@@QAE@XZ", "?FormatStringV@Util@@YAPADPBDPAD@Z"};
        if (!c.exported.empty())
            exports.push_back(c.exported);
        // The list starts with a stale entry to prove that NearMiss replaces its content, also
        // when it finds nothing and the expected list is empty.
        std::vector<std::string> words = {"left from before"};
        EXPECT_EQ(KarvelHost::NearMiss(c.imported, exports, OpenChoices(), words), c.found);
        EXPECT_EQ(words, c.words);
    }
}

// ---- Installs -------------------------------------------------------------------------

constexpr char kKarvel[] = "C:\\app\\Karvel.dll";
constexpr char kUtilities[] = "C:\\app\\VemoUtilities.dll";
// The tools lie in another folder than Karvel.dll. A check that looked for dbtool9a.dll beside
// Karvel.dll, and not beside dbtool9.dll, would therefore fail.
constexpr char kTools[] = "C:\\tools\\dbtool9.dll";
constexpr char kUnloadTools[] = "C:\\tools\\dbtool9a.dll";
constexpr char kRuntime[] = "C:\\windows\\system32\\ucrtbase.dll";
// The tests pick names by position, replacing entry 1 and keeping 0 and 2, so the order matters,
// and the count shows in the "exports the 3 names" line.
const std::vector<std::string> kImportedNames = {"??0Status@Util@@QAE@JPBD@Z", "?GetOps@Util@@YAAAVOps@1@XZ",
                                                 "??0AssertFunctor@Ops@Util@@QAE@AAV12@PBDJ11W4EventType@12@@Z"};

// Builds a module's export table. Names are numbered from 1 in their order, while a plain ordinal
// gets an empty name, so Exporting({}, {139, 140}) gives two exports known by number alone. The
// numbering does not look at the given ordinals; no call here passes both lists.
PeTables::Tables Exporting(const std::vector<std::string>& names, const std::vector<unsigned>& ordinals = {}) {
    PeTables::Tables tables;
    unsigned next = 1;
    for (const std::string& name : names)
        tables.exports.push_back({next++, name});
    for (unsigned ordinal : ordinals)
        tables.exports.push_back({ordinal, ""});
    return tables;
}

// A whole install, as a lookup finds it: bare names to files, and files to
// their tables. A test takes out or changes what it needs.
struct Install {
    // Under names in lower case.
    std::map<std::string, std::string> found = {
        {"karvel.dll", kKarvel},
        {"vemoutilities.dll", kUtilities},
        {"dbtool9.dll", kTools},
        {"ucrtbase.dll", kRuntime},
    };
    // Keyed by full path and separate from found: erasing a name from found hides a module from
    // the lookup, while erasing a path here removes the file itself. dbtool9a.dll stands only
    // here, because it is looked for in a folder and not by its bare name.
    std::map<std::string, PeTables::Tables> files;

    Install() {
        PeTables::Tables karvel;
        // DBTOOL9.dll is in capitals, as an import table may have it, and is found only if the
        // lookup ignores case. Its ordinals are in another order than the library exports them,
        // and the report keeps the order of the imports.
        karvel.imports = {{"VemoUtilities.dll", kImportedNames, {}},
                          {"DBTOOL9.dll", {}, {139, 140, 103}},
                          {"ucrtbase.dll", {"malloc"}, {}}};
        files[kKarvel] = karvel;
        files[kUtilities] = Exporting(kImportedNames);
        files[kTools] = Exporting({}, {103, 139, 140});
        files[kUnloadTools] = Exporting({"_DBToolsInit@4", "_DBToolsFini@4", "_DBUnload@4"});
        // The runtime's tables are not read: an empty file would do.
        files[kRuntime] = PeTables::Tables();
    }

    // The functions refer to this Install and do not copy it, so it must outlive the lookup, and
    // changes made to it later are seen. Lines meets this by using the lookup within a single
    // expression.
    KarvelHost::InstallLookup Lookup() const {
        KarvelHost::InstallLookup lookup;
        // The system finds a module whatever the case of its name.
        lookup.find = [this](const std::string& module) {
            std::string lower = module;
            // The cast to unsigned char is required, since tolower is undefined for the negative
            // values a plain char may hold.
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto at = found.find(lower);
            // An empty path is how the lookup says that a module was not found.
            return at != found.end() ? at->second : std::string();
        };
        lookup.notFound = [](const std::string& module) { return module + " not found: looked for everywhere"; };
        // Keeps the closing backslash, so that fileIn can simply join: C:\tools\dbtool9.dll gives
        // C:\tools\, and with dbtool9a.dll that makes C:\tools\dbtool9a.dll.
        lookup.folderOf = [](const std::string& file) { return file.substr(0, file.rfind('\\') + 1); };
        lookup.fileIn = [](const std::string& folder, const std::string& module) { return folder + module; };
        lookup.notFoundIn = [](const std::string& folder, const std::string& module, const std::string& folderIs) {
            return module + " not found: looked for " + folder + module + " (" + folderIs + ")";
        };
        lookup.exists = [this](const std::string& file) { return files.count(file) != 0; };
        lookup.read = [this](const std::string& file, PeTables::Tables& tables, std::string& problem) {
            auto at = files.find(file);
            // A file without a table and one marked unreadable fail in the same way, with a
            // problem text and the tables left untouched.
            if (at == files.end() || file == unreadable) {
                problem = "it is not a Windows module";
                return false;
            }
            tables = at->second;
            return true;
        };
        return lookup;
    }

    // The path of one file that read refuses although its table is there. Left empty, it matches
    // none of the paths laid out here.
    std::string unreadable;
};

// Runs the whole check with the program's own choices and gives the report as one text, each line
// closed by a line break, which LastLine relies on.
std::string Lines(const Install& install) {
    std::string text;
    for (const std::string& line :
         KarvelHost::InstallCheckLines(KarvelHost::CheckInstall(install.Lookup(), OpenChoices())))
        text += line + "\n";
    return text;
}

TEST(InstallCheck, ACompleteInstallPassesEveryCheck) {
    // ucrtbase.dll gets a single line, for being found. Its table here is empty and Karvel.dll
    // imports malloc from it, so a check of its exports would fail this test.
    EXPECT_EQ(Lines(Install()),
              "ok      Karvel.dll: C:\\app\\Karvel.dll\n"
              "ok      VemoUtilities.dll: C:\\app\\VemoUtilities.dll\n"
              "ok      VemoUtilities.dll exports the 3 names that Karvel.dll imports from it\n"
              "ok      DBTOOL9.dll: C:\\tools\\dbtool9.dll\n"
              "ok      DBTOOL9.dll exports the ordinals 139, 140 and 103 that Karvel.dll imports from it\n"
              "ok      ucrtbase.dll: C:\\windows\\system32\\ucrtbase.dll\n"
              "ok      dbtool9a.dll: C:\\tools\\dbtool9a.dll (dbtool9.dll's folder)\n"
              "ok      dbtool9a.dll exports the entry points _DBToolsInit@4, _DBUnload@4 and _DBToolsFini@4 that "
              "the unload looks up\n"
              "all 8 checks passed: this install fits\n");
}

struct MisfitCase {
    const char* what;
    // A plain function pointer suffices because the lambdas in the table capture nothing. Each one
    // changes the complete install it is handed.
    void (*change)(Install& install);
    std::string failed; // the FAILED lines
    std::string summary;
};

std::string FailedLines(const std::string& lines) {
    std::istringstream stream(lines);
    std::string failed;
    for (std::string line; std::getline(stream, line);)
        if (line.rfind("FAILED  ", 0) == 0)
            failed += line + "\n";
    return failed;
}

// Drops the closing line break and takes what follows the one before it. In a text of one line
// rfind gives npos, and npos + 1 wraps to 0, so the whole line is returned.
std::string LastLine(const std::string& lines) {
    std::string trimmed = lines.substr(0, lines.size() - 1);
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

TEST(InstallCheck, NamesEachMisfitOnALineOfItsOwn) {
    // The totals show which checks fall away or multiply. A complete install has 8. Two missing
    // names take two lines in place of the one that passed, which makes 9. An unreadable utility
    // library has no exports to check, which leaves 7. Without dbtool9.dll its ordinals and both
    // checks of dbtool9a.dll are gone, which leaves 5, and without a readable Karvel.dll only its
    // own line remains.
    const MisfitCase cases[] = {
        {"a name exported the other way of an open choice",
         [](Install& install) {
             install.files[kUtilities] =
                 Exporting({kImportedNames[0], "?GetOps@Util@@YAPAVOps@1@XZ", kImportedNames[2]});
         },
         "FAILED  VemoUtilities.dll exports ?GetOps@Util@@YAPAVOps@1@XZ, a pointer where Karvel.dll takes a "
         "reference, in place of ?GetOps@Util@@YAAAVOps@1@XZ, which Karvel.dll imports: build Karvel.dll against the "
         "maker's headers (-DKARVEL_UTILITIES_HEADERS=FOLDER)\n",
         "1 of 8 checks failed: this install does not fit"},
        {"two names missing, one of them with nothing like it",
         [](Install& install) {
             install.files[kUtilities] = Exporting(
                 {"?GetOps@Util@@YAAAVOps@1@XZ", "??0AssertFunctor@Ops@Util@@QAE@AAV12@PBDH11W4EventType@12@@Z"});
         },
         "FAILED  VemoUtilities.dll lacks ??0Status@Util@@QAE@JPBD@Z, which Karvel.dll imports\n"
         "FAILED  VemoUtilities.dll exports ??0AssertFunctor@Ops@Util@@QAE@AAV12@PBDH11W4EventType@12@@Z, the line "
         "as an int where Karvel.dll passes a long, in place of "
         "??0AssertFunctor@Ops@Util@@QAE@AAV12@PBDJ11W4EventType@12@@Z, which Karvel.dll imports: build Karvel.dll "
         "against the maker's headers (-DKARVEL_UTILITIES_HEADERS=FOLDER)\n",
         "2 of 9 checks failed: this install does not fit"},
        {"dbtool9.dll without one ordinal",
         [](Install& install) {
             install.files[kTools] = Exporting({}, {139, 140});
         },
         "FAILED  DBTOOL9.dll lacks the ordinal 103, which Karvel.dll imports\n",
         "1 of 8 checks failed: this install does not fit"},
        {"no dbtool9a.dll beside dbtool9.dll", [](Install& install) { install.files.erase(kUnloadTools); },
         "FAILED  dbtool9a.dll not found: looked for C:\\tools\\dbtool9a.dll (dbtool9.dll's folder)\n",
         "1 of 7 checks failed: this install does not fit"},
        {"dbtool9a.dll without an entry point",
         [](Install& install) {
             install.files[kUnloadTools] = Exporting({"_DBToolsInit@4", "_DBToolsFini@4"});
         },
         "FAILED  dbtool9a.dll lacks the entry point _DBUnload@4, which the unload looks up\n",
         "1 of 8 checks failed: this install does not fit"},
        {"a C runtime DLL not found", [](Install& install) { install.found.erase("ucrtbase.dll"); },
         "FAILED  ucrtbase.dll not found: looked for everywhere\n", "1 of 8 checks failed: this install does not fit"},
        {"a utility library that is no module", [](Install& install) { install.unreadable = kUtilities; },
         "FAILED  VemoUtilities.dll: C:\\app\\VemoUtilities.dll cannot be read: it is not a Windows module\n",
         "1 of 7 checks failed: this install does not fit"},
        {"no dbtool9.dll, and so no folder for dbtool9a.dll",
         [](Install& install) { install.found.erase("dbtool9.dll"); },
         "FAILED  DBTOOL9.dll not found: looked for everywhere\n", "1 of 5 checks failed: this install does not fit"},
        {"no Karvel.dll: nothing else to check", [](Install& install) { install.found.erase("karvel.dll"); },
         "FAILED  Karvel.dll not found: looked for everywhere\n", "1 of 1 checks failed: this install does not fit"},
        {"a Karvel.dll that is no module", [](Install& install) { install.unreadable = kKarvel; },
         "FAILED  Karvel.dll: C:\\app\\Karvel.dll cannot be read: it is not a Windows module\n",
         "1 of 1 checks failed: this install does not fit"},
    };
    for (const MisfitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh, complete install, so that one change cannot carry over
        // into the next.
        Install install;
        c.change(install);
        const std::string lines = Lines(install);
        EXPECT_EQ(FailedLines(lines), c.failed) << lines;
        EXPECT_EQ(LastLine(lines), c.summary) << lines;
    }
}

TEST(InstallCheck, TellsANearMissInItsJson) {
    // Three misfits at once, each of another kind: a near miss, a missing ordinal and a module not
    // found. The positions read below follow from the order of the checks: 2 is the name, 4 the
    // ordinal and 5 the runtime.
    Install install;
    install.files[kUtilities] = Exporting({kImportedNames[0], "?GetOps@Util@@YAPAVOps@1@XZ", kImportedNames[2]});
    install.files[kTools] = Exporting({}, {139, 140});
    install.found.erase("ucrtbase.dll");
    nlohmann::ordered_json json =
        KarvelHost::InstallCheckJson(KarvelHost::CheckInstall(install.Lookup(), OpenChoices()));
    EXPECT_EQ(json["operation"], "check-install");
    EXPECT_EQ(json["fits"], false);
    const nlohmann::ordered_json& checks = json["checks"];
    // Must stop the test when the count is off, because the fixed positions below would otherwise
    // point to other checks or past the end.
    ASSERT_EQ(checks.size(), 8u) << json.dump(2);
    // Compares the text of a whole entry, which also fixes the order of its keys. Fields that do
    // not apply are present as null, and choices as an empty list, so a reader finds the same keys
    // in a check that passed.
    EXPECT_EQ(checks[0].dump(), R"({"passed":true,"module":"Karvel.dll","file":"C:\\app\\Karvel.dll",)"
                                R"("message":"Karvel.dll: C:\\app\\Karvel.dll","imported":null,"exported":null,)"
                                R"("choices":[]})");
    const nlohmann::ordered_json& nearMiss = checks[2];
    EXPECT_EQ(nearMiss["passed"], false);
    EXPECT_EQ(nearMiss["module"], "VemoUtilities.dll");
    EXPECT_EQ(nearMiss["file"], kUtilities);
    EXPECT_EQ(nearMiss["imported"], "?GetOps@Util@@YAAAVOps@1@XZ");
    EXPECT_EQ(nearMiss["exported"], "?GetOps@Util@@YAPAVOps@1@XZ");
    EXPECT_EQ(nearMiss["choices"], nlohmann::ordered_json::array({"a pointer where Karvel.dll takes a reference"}));
    const nlohmann::ordered_json& ordinal = checks[4];
    // An ordinal appears as a number where a name appears as a string. Nothing is exported in its
    // place, hence the null after it.
    EXPECT_EQ(ordinal["imported"], 103);
    EXPECT_TRUE(ordinal["exported"].is_null());
    const nlohmann::ordered_json& runtime = checks[5];
    EXPECT_EQ(runtime["module"], "ucrtbase.dll");
    // With no file found this is null and not an empty string, while the module's name is still
    // given.
    EXPECT_TRUE(runtime["file"].is_null());
    EXPECT_EQ(runtime["message"], "ucrtbase.dll not found: looked for everywhere");
}

} // namespace
