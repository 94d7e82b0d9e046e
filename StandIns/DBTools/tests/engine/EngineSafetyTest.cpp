// EngineSafetyTest.cpp - what the unload does when what is around it goes
// wrong: a database changed under it, values too large to hold, scripts that
// are not its own, locks taken by the other build, runs that were killed,
// and paths that its messages and the reload command must carry.
#include "DatabaseComparison.h"
#include "EngineTestPlatform.h"
#include "EngineTestSupport.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>

namespace {

using namespace Testing;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Testing::Outcome;
using testing::StartsWith;

constexpr char kLockFile[] = ".dbtools-unload.lock";

// The data files in `folder`, by name, with their bytes.
std::map<std::string, std::string> DataFiles(const fs::path& folder) {
    std::map<std::string, std::string> files = Snapshot(folder);
    for (auto file = files.begin(); file != files.end();)
        file = fs::path(file->first).extension() == ".dat" ? std::next(file) : files.erase(file);
    return files;
}

// Expects every data file of `before` in `folder` as it was.
void ExpectDataFilesStay(const std::map<std::string, std::string>& before, const fs::path& folder) {
    const auto after = DataFiles(folder);
    for (const auto& file : before)
        EXPECT_EQ(after.count(file.first) ? after.at(file.first) : "<gone>", file.second) << file.first;
}

// The data files that a reload script reads, by path.
std::vector<std::string> ReadPaths(const fs::path& script) {
    std::vector<std::string> paths;
    std::istringstream lines(ReadFile(script));
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 7, ".read '") == 0)
            paths.push_back(line.substr(7, line.size() - 8));
    return paths;
}

class EngineSafety : public EngineTest {
protected:
    // A database with two tables, the second of a megabyte and a half, so that
    // unload reads most of the file after the first table's data file.
    void MakeLargeDatabase(const fs::path& database) {
        MakeDatabase(database, "CREATE TABLE a(x); INSERT INTO a VALUES (1); CREATE TABLE b(id INTEGER PRIMARY KEY, "
                               "data BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                               "i < 1500) INSERT INTO b SELECT i, randomblob(1000) FROM n;");
    }

    void ExpectNothingOfTheRun(const std::map<std::string, std::string>& reloadBefore) {
        EXPECT_EQ(Snapshot(ReloadDirectory()), reloadBefore);
        EXPECT_FALSE(fs::exists(UnloadDirectory())) << "the folder this unload made goes with it";
    }
};

// ---- A database that changes under the unload ------------------------------

// Cut short, rewritten or replaced while the unload reads the second table:
// a failure with its cause, never a signal, and nothing left behind.
TEST_F(EngineSafety, ADatabaseChangedDuringTheUnloadFailsWithItsCause) {
    const fs::path other = m_folder.Path() / "other.db";
    MakeDatabase(other, "CREATE TABLE z(x); INSERT INTO z VALUES ('another database');");
    const struct {
        const char* name;
        std::function<bool()> change; // false when the system refuses the change
    } cases[] = {
        {"cut to half a megabyte",
         [&] {
             fs::resize_file(DatabaseFile(), 1 << 19);
             return true;
         }},
        {"cut to nothing",
         [&] {
             fs::resize_file(DatabaseFile(), 0);
             return true;
         }},
        // As cp does it: the file cut to nothing, then written anew.
        {"another database copied over it",
         [&] {
             fs::resize_file(DatabaseFile(), 0);
             std::fstream(DatabaseFile(), std::ios::in | std::ios::out | std::ios::binary) << ReadFile(other);
             return true;
         }},
        {"replaced by another file",
         [&] {
             const fs::path copy = m_folder.Path() / "copy.db";
             fs::copy_file(other, copy, fs::copy_options::overwrite_existing);
             std::error_code refused;
             fs::rename(copy, DatabaseFile(), refused);
             return !refused;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeLargeDatabase(DatabaseFile());
        const auto reloadBefore = Snapshot(ReloadDirectory());
        bool changed = false;
        bool attempted = false;
        Outcome outcome;
        {
            StepWatch watch([&](long, const std::string& action, const std::string& path) {
                if (!attempted && action == "create" && fs::path(path).filename().string().compare(0, 2, "2.") == 0) {
                    attempted = true;
                    changed = c.change();
                }
                return true;
            });
            outcome = Unload(ArgumentsFor(DatabaseFile()));
        }
        ASSERT_TRUE(attempted);
        // Windows refuses to replace a file that is open.
        if (!changed) {
            EXPECT_EQ(outcome.code, 0) << outcome.ExtendedError();
            continue;
        }
        EXPECT_EQ(outcome.code, -14301);
        EXPECT_EQ(outcome.ExtendedError(),
                  "The database file changed while it was unloaded: another program cut it short, replaced it or "
                  "wrote to it. What was read cannot be trusted; let that program finish, then unload again: \"" +
                      WindowsForm(DatabaseFile()) + "\"");
        ExpectNothingOfTheRun(reloadBefore);
        fs::remove(DatabaseFile());
    }
}

// ---- Values of any size -----------------------------------------------------

// Values of a megabyte and more, as blob and as text with quotes and control
// characters, come back exactly.
TEST_F(EngineSafety, LargeValuesComeBackExactly) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE t(id INTEGER PRIMARY KEY, value);"
                                 "INSERT INTO t VALUES (1, randomblob(1500000)),"
                                 " (2, replace(hex(randomblob(600000)), 'A', '''')),"
                                 " (3, replace(hex(randomblob(600000)), 'B', char(10))), (4, 'small');");

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    ASSERT_EQ(outcome.code, 0) << outcome.ExtendedError();
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);
    EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());
}

// A row whose INSERT would be longer than the shell reads in one statement
// is refused, naming its table and its row, before anything takes a name.
// The limit is lowered here; SQLite's own is a billion bytes.
TEST_F(EngineSafety, ARowLongerThanAStatementIsRefusedNamingItsTableAndRow) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);"
                                 "CREATE TABLE \"big one\"(id INTEGER PRIMARY KEY, value);"
                                 "INSERT INTO \"big one\" VALUES (5, 'short'), (6, randomblob(50000)),"
                                 " (9, randomblob(60000)), (10, 'after');");
    std::ofstream(ReloadScript(), std::ios::binary)
        << ".bail on\n-- Reload script of the database \"earlier.db\", written by the unload of the database "
           "tools.\n";
    const auto reloadBefore = Snapshot(ReloadDirectory());
    DBToolsScript::SetEngineStatementLimit(110000);

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    EXPECT_EQ(outcome.code, -14301);
    EXPECT_EQ(outcome.ExtendedError(),
              "The table \"big one\" holds in its row 3 (counted in the order the unload reads them) a value too "
              "long for a reload script: its INSERT would take 120036 bytes, more than the 110000 that SQLite "
              "reads in one statement. Unload a copy in which the value is split across rows or left out: \"" +
                  WindowsForm(DatabaseFile()) + "\"");
    ExpectNothingOfTheRun(reloadBefore);
}

// A value of hundreds of megabytes, and a blob whose hex is longer than any
// statement SQLite reads. They need gigabytes of memory and disk and most of
// a minute, more than CI gives: they run where KARVEL_LARGE_VALUE_TESTS is
// set. The value is one that the Windows build's 32-bit sqlite3 shell can
// still reload: it holds the statement, twice the value, and the value.
class EngineLargeValue : public EngineSafety {
protected:
    void SetUp() override {
        if (std::getenv("KARVEL_LARGE_VALUE_TESTS") == nullptr)
            GTEST_SKIP() << "needs gigabytes of memory and disk and most of a minute; set KARVEL_LARGE_VALUE_TESTS";
        EngineSafety::SetUp();
    }
};

TEST_F(EngineLargeValue, AValueOfHundredsOfMegabytesComesBackExactly) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE t(id INTEGER PRIMARY KEY, value);"
                                 "INSERT INTO t VALUES (1, randomblob(200000000)), (2, 'small');");

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    ASSERT_EQ(outcome.code, 0) << outcome.ExtendedError();
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);
    EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());
}

TEST_F(EngineLargeValue, ABlobWhoseHexNoStatementHoldsIsRefused) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE t(id INTEGER PRIMARY KEY, value);"
                                 "INSERT INTO t VALUES (1, 'small'), (2, zeroblob(520000000));");

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    EXPECT_EQ(outcome.code, -14301);
    // A 32-bit process may not find room for the blob itself.
    EXPECT_THAT(outcome.ExtendedError(),
                testing::AnyOf(StartsWith("The table \"t\" holds in its row 2 (counted in the order the unload reads "
                                          "them) a value too long for a reload script: its INSERT would take "
                                          "1040000"),
                               StartsWith("There was not enough memory to read the database: out of memory.")));
    EXPECT_EQ(FileNames(ReloadDirectory()), std::vector<std::string>{});
}

// ---- Earlier output that is not this run's ----------------------------------

// Another migration's script put in this one's place, as a copy, a second
// name of the same file or a few lines made to look like one: a rerun here
// removes none of that migration's data files, and it still reloads exactly.
TEST_F(EngineSafety, AScriptOfAnotherMigrationLosesItNothing) {
    const fs::path otherDatabase = m_folder.Path() / "other.db";
    const fs::path otherReload = m_folder.Path() / "other-reload";
    const fs::path otherUnload = m_folder.Path() / "other-unload";
    MakeDatabase(otherDatabase, "CREATE TABLE o(x); INSERT INTO o VALUES ('the other migration');");
    fs::create_directories(otherReload);
    Testing::UnloadArguments otherArguments = ArgumentsFor(otherDatabase);
    otherArguments.reloadDirectory = WindowsForm(otherReload);
    otherArguments.unloadDirectory = WindowsForm(otherUnload);
    ASSERT_EQ(Unload(otherArguments).code, 0);
    const fs::path otherScript = otherReload / "reload.sql";
    const auto otherFiles = Snapshot(otherUnload);
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);");

    const struct {
        const char* name;
        std::function<void()> make;
        bool refused;
    } cases[] = {
        {"a copy", [&] { fs::copy_file(otherScript, ReloadScript()); }, false},
        {"a hard link", [&] { fs::create_hard_link(otherScript, ReloadScript()); }, true},
        {"a symbolic link", [&] { ASSERT_TRUE(MakeSymbolicLink(otherScript, ReloadScript())); }, true},
        {"an imitation",
         [&] {
             std::ofstream script(ReloadScript(), std::ios::binary);
             script << ".bail on\n-- Reload script of the database \"x\"\n";
             for (const std::string& path : ReadPaths(otherScript))
                 script << ".read '" << path << "'\n";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(ReloadScript());
        c.make();

        Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

        if (c.refused && std::string(c.name) == "a symbolic link") {
            // Refused where the system shows the link; under Wine, which
            // shows its target, replaced as a name of this folder.
            EXPECT_TRUE(outcome.code == 0 || outcome.ExtendedError().find("A file that no unload made") == 0)
                << outcome.ExtendedError();
        } else if (c.refused) {
            EXPECT_EQ(outcome.code, -14301);
            EXPECT_EQ(outcome.ExtendedError(),
                      "The reload script has more than one name (a hard link), so it may be another migration's "
                      "script too; the unload replaces only a script of its own. Remove this name, or choose "
                      "another folder: \"" +
                          ReloadScript().string() + "\"");
        } else {
            EXPECT_EQ(outcome.code, 0) << outcome.ExtendedError();
        }
        EXPECT_EQ(Snapshot(otherUnload), otherFiles);
        const fs::path reloaded = m_folder.Path() / "other-reloaded.db";
        fs::remove(reloaded);
        ASSERT_EQ(ReloadWithShell(otherScript, reloaded), 0);
        EXPECT_THAT(DatabaseComparison::Compare(otherDatabase.u8string(), reloaded.u8string()), IsEmpty());
    }
}

// Migration 1 unloads into its reload folder and an unload directory that
// migration 2 shares; then something of migration 1's is put where
// migration 2 would take it for its own. Migration 2's unload removes none
// of migration 1's data files, whatever it found, and migration 1 still
// reloads exactly.
TEST_F(EngineSafety, AMigrationSharingTheUnloadDirectoryLosesNothingToAnother) {
    const fs::path firstDatabase = m_folder.Path() / "first.db";
    MakeDatabase(firstDatabase, "CREATE TABLE f(x); INSERT INTO f VALUES ('the first migration');"
                                "CREATE TABLE g(y); INSERT INTO g VALUES (1), (2);");
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES ('the second migration');");
    std::string firstTag; // of migration 1's run, from the names of its data files
    const struct {
        const char* name;
        std::function<void(const fs::path& first, const fs::path& second, const fs::path& unload)> make;
    } cases[] = {
        {"a copy of its script", [](const fs::path& first, const fs::path& second,
                                    const fs::path&) { fs::copy_file(first / "reload.sql", second / "reload.sql"); }},
        {"a copy written over migration 2's own script",
         [&](const fs::path& first, const fs::path& second, const fs::path& unload) {
             ASSERT_EQ(UnloadIntoFolders(DatabaseFile(), second, unload).code, 0);
             std::ofstream(second / "reload.sql", std::ios::binary | std::ios::trunc) << ReadFile(first / "reload.sql");
         }},
        {"a copy of its reload folder, record and all",
         [](const fs::path& first, const fs::path& second, const fs::path&) {
             fs::copy_file(first / "reload.sql", second / "reload.sql");
             fs::copy_file(first / kRecordFile, second / kRecordFile);
         }},
        {"a symbolic link to its script",
         [](const fs::path& first, const fs::path& second, const fs::path&) {
             ASSERT_TRUE(MakeSymbolicLink(first / "reload.sql", second / "reload.sql"));
         }},
        {"a run folder of its run's tag that holds only the marker line",
         [&](const fs::path&, const fs::path&, const fs::path& unload) {
             const fs::path forged = unload / (".dbtools-run-" + firstTag);
             fs::create_directory(forged);
             std::ofstream(forged / "unload-run", std::ios::binary)
                 << "-- The partial files of a run of the unload of the database tools.\n";
         }},
        {"a run folder of its run's tag whose marker names a script that is gone",
         [&](const fs::path&, const fs::path& second, const fs::path& unload) {
             const fs::path forged = unload / (".dbtools-run-" + firstTag);
             fs::create_directory(forged);
             std::ofstream(forged / "unload-run", std::ios::binary)
                 << "-- The partial files of a run of the unload of the database tools.\n"
                 << (second / "gone.sql").string() << "\n";
         }},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = m_folder.Path() / ("case-" + std::to_string(++number));
        const fs::path first = root / "first";
        const fs::path second = root / "second";
        const fs::path unload = root / "unload";
        fs::create_directories(first);
        fs::create_directories(second);
        ASSERT_EQ(UnloadIntoFolders(firstDatabase, first, unload).code, 0);
        const auto firstFiles = DataFiles(unload);
        ASSERT_THAT(firstFiles, testing::SizeIs(2));
        firstTag = firstFiles.begin()->first.substr(2, 12);
        c.make(first, second, unload);

        Outcome outcome = UnloadIntoFolders(DatabaseFile(), second, unload);

        // A link is refused where the system shows it; under Wine, which
        // shows its target, it is replaced as a name of this folder.
        if (outcome.code != 0) {
            EXPECT_THAT(outcome.ExtendedError(), StartsWith("A file that no unload made"));
            EXPECT_EQ(std::string(c.name), "a symbolic link to its script") << outcome.ExtendedError();
        } else {
            ASSERT_NO_FATAL_FAILURE(ExpectReloads(second / "reload.sql", DatabaseFile()));
        }
        ExpectDataFilesStay(firstFiles, unload);
        ASSERT_NO_FATAL_FAILURE(ExpectReloads(first / "reload.sql", firstDatabase));
    }
}

// A run killed once its script had taken its name, whose script the user
// then moved away: the next run cannot tell where the script went, and
// keeps the data files it reads.
TEST_F(EngineSafety, AScriptMovedAwayFromAKilledRunStillReloads) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1); CREATE TABLE b(y);"
                                 "INSERT INTO b VALUES ('two');");
    // Where the script takes its name, in a run into folders like these.
    const fs::path steps = m_folder.Path() / "steps.txt";
    const fs::path probe = m_folder.Path() / "probe";
    fs::create_directories(probe);
    ASSERT_EQ(RunUnloadUntilKilled(DatabaseFile(), probe / "reload.sql", m_folder.Path() / "probe-data", 0, steps), 0);
    const std::vector<DiskStep> reference = ReadSteps(steps);
    const auto named = std::find_if(reference.begin(), reference.end(), [](const DiskStep& step) {
        return step.action == "rename" && step.path.filename() == "reload.sql";
    });
    ASSERT_NE(named, reference.end());
    const long afterTheName = static_cast<long>(named - reference.begin()) + 2;

    EXPECT_NE(
        RunUnloadUntilKilled(DatabaseFile(), ReloadScript(), UnloadDirectory(), afterTheName, m_folder.Path() / "out"),
        0);
    ASSERT_TRUE(fs::exists(ReloadScript())) << "the script had taken its name";
    const fs::path moved = m_folder.Path() / "moved.sql";
    fs::rename(ReloadScript(), moved);
    const auto dataFiles = DataFiles(UnloadDirectory());
    ASSERT_THAT(dataFiles, testing::SizeIs(2));

    ASSERT_EQ(UnloadIntoFolders(DatabaseFile(), ReloadDirectory(), UnloadDirectory()).code, 0);

    ExpectDataFilesStay(dataFiles, UnloadDirectory());
    ASSERT_NO_FATAL_FAILURE(ExpectReloads(moved, DatabaseFile()));
    ASSERT_NO_FATAL_FAILURE(ExpectReloads(ReloadScript(), DatabaseFile()));
}

// A record that proves nothing: missing, cut short, or changed. The rerun
// removes none of the earlier run's data files, and writes a whole record,
// by which the run after it removes the rerun's. A file of the record's
// name that is no record at all is in the way, as a user's reload.sql is.
TEST_F(EngineSafety, ARecordThatProvesNothingKeepsTheEarlierDataFiles) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1); CREATE TABLE b(y);");
    const fs::path record = ReloadDirectory() / kRecordFile;
    auto rewrite = [&](const std::function<std::string(const std::string&)>& change) {
        const std::string text = ReadFile(record);
        std::ofstream(record, std::ios::binary | std::ios::trunc) << change(text);
    };
    const struct {
        const char* name;
        std::function<void()> damage;
        bool inTheWay;
    } cases[] = {
        {"missing", [&] { fs::remove(record); }, false},
        {"cut short", [&] { rewrite([](const std::string& text) { return text.substr(0, text.size() / 2); }); }, false},
        {"without its last line",
         [&] { rewrite([](const std::string& text) { return text.substr(0, text.size() - 4); }); }, false},
        {"with a line changed",
         [&] {
             rewrite([](const std::string& text) {
                 std::string changed = text;
                 changed.replace(changed.find("\ndata "), 6, "\ndate ");
                 return changed;
             });
         },
         false},
        {"naming other files than its data files",
         [&] {
             rewrite([](const std::string& text) {
                 std::string changed = text;
                 // The last digit of each data line's file number.
                 for (std::size_t line = changed.find("\ndata "); line != std::string::npos;
                      line = changed.find("\ndata ", line + 1)) {
                     char& digit = changed[line + 6 + 16 + 1 + 15];
                     digit = digit == '0' ? '1' : '0';
                 }
                 return changed;
             });
         },
         false},
        {"no record at all", [&] { rewrite([](const std::string&) { return std::string("my notes\n"); }); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ReloadDirectory());
        fs::remove_all(UnloadDirectory());
        fs::create_directories(ReloadDirectory());
        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
        const std::vector<std::string> earlier = FileNames(UnloadDirectory());
        ASSERT_THAT(earlier, testing::SizeIs(2));
        c.damage();
        const auto reloadBefore = Snapshot(ReloadDirectory());

        Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

        for (const std::string& name : earlier)
            EXPECT_TRUE(fs::exists(UnloadDirectory() / name)) << name;
        if (c.inTheWay) {
            EXPECT_EQ(outcome.code, -14301);
            EXPECT_EQ(outcome.ExtendedError(), "A file that no unload made has a name that the unload needs. Move it "
                                               "away, or choose another folder: \"" +
                                                   record.string() + "\"");
            EXPECT_EQ(Snapshot(ReloadDirectory()), reloadBefore);
            continue;
        }
        ASSERT_EQ(outcome.code, 0) << outcome.ExtendedError();
        ASSERT_NO_FATAL_FAILURE(ExpectReloads(ReloadScript(), DatabaseFile()));
        std::vector<std::string> second;
        for (const std::string& name : FileNames(UnloadDirectory()))
            if (std::find(earlier.begin(), earlier.end(), name) == earlier.end())
                second.push_back(name);
        ASSERT_THAT(second, testing::SizeIs(2));

        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);

        for (const std::string& name : second)
            EXPECT_FALSE(fs::exists(UnloadDirectory() / name)) << name << " is the whole record's run's";
        for (const std::string& name : earlier)
            EXPECT_TRUE(fs::exists(UnloadDirectory() / name)) << name;
    }
}

// ---- One lock for both builds -----------------------------------------------

// The other build's unload holds the folder as a byte-range lock on the lock
// file: this build's unload is refused while it lasts, and takes the folder
// once it is gone. While this build's unload runs, the other's lock fails.
TEST_F(EngineSafety, TheOtherBuildsLockAndThisOnesExcludeEachOther) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);");
    const fs::path lockFile = ReloadDirectory() / kLockFile;
    {
        ForeignLock other;
        ASSERT_TRUE(other.Take(lockFile));

        Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

        EXPECT_EQ(outcome.code, -14301);
        EXPECT_EQ(outcome.ExtendedError(), "Another unload is writing in this folder. Wait until it ends, or choose "
                                           "another folder: \"" +
                                               ReloadDirectory().string() + "\"");
        EXPECT_FALSE(fs::exists(ReloadScript()));
    }
    fs::remove(lockFile);
    int tries = 0;
    bool otherTook = true;
    {
        StepWatch watch([&](long, const std::string& action, const std::string&) {
            if (action == "create" && tries++ == 0) {
                ForeignLock other;
                otherTook = other.Take(lockFile);
            }
            return true;
        });
        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
    }
    EXPECT_EQ(tries > 0 && !otherTook, true) << "the other build's unload would have written beside this one";
    EXPECT_EQ(FileNames(ReloadDirectory()), (std::vector<std::string>{kRecordFile, "reload.sql"}))
        << "the lock file goes";
}

// A user's file of the lock file's name is locked as it is, and neither
// changed nor removed; a folder of the name stops the unload with a message
// that says what to move, and stays.
TEST_F(EngineSafety, WhatAUserNamedAsTheLockFileStays) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);");
    const fs::path lockFile = ReloadDirectory() / kLockFile;
    for (int run = 0; run < 2; ++run) {
        std::ofstream(lockFile, std::ios::binary) << "a user's own notes\n";
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
        EXPECT_EQ(ReadFile(lockFile), "a user's own notes\n");
    }
    fs::remove(lockFile);
    fs::create_directory(lockFile);
    std::ofstream(lockFile / "inside.txt", std::ios::binary) << "kept\n";

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    EXPECT_EQ(outcome.code, -14301);
    EXPECT_EQ(outcome.ExtendedError(), "The unload keeps its lock in a file of this name, and something else has the "
                                       "name: a folder, a link or a file this user may not write. Move it away: \"" +
                                           lockFile.string() + "\"");
    EXPECT_EQ(ReadFile(lockFile / "inside.txt"), "kept\n");
    fs::remove_all(lockFile);
    EXPECT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0) << "once it is moved, the unload runs";
}

// An unload directory that is a link to the reload folder is one folder,
// held once.
TEST_F(EngineSafety, AnUnloadDirectoryLinkedToTheReloadFolderIsOneFolder) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);");
    if (!MakeSymbolicLink(ReloadDirectory(), UnloadDirectory()))
        GTEST_SKIP() << "no symbolic link to a folder can be made here";

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    ASSERT_EQ(outcome.code, 0) << outcome.ExtendedError();
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);
    EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());
}

// ---- Final names that nothing else has --------------------------------------

// Whichever way the file system lets a final name be taken, by a rename that
// refuses to replace or, where it cannot, by a hard link, the unload
// completes, and a name that another program takes meanwhile is never
// replaced.
TEST_F(EngineSafety, AFinalNameIsTakenOnlyWhenNothingHasIt) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);");
    for (bool cannotRefuse : {false, true}) {
        SCOPED_TRACE(cannotRefuse ? "a rename that cannot refuse to replace" : "a rename that refuses to replace");
        DBToolsScript::SetEngineRenameCannotRefuse(cannotRefuse);
        fs::remove_all(UnloadDirectory());
        fs::remove(ReloadScript());
        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
        const fs::path reloaded = m_folder.Path() / "reloaded.db";
        fs::remove(reloaded);
        ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);
        EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());

        fs::path taken;
        StepWatch watch([&](long, const std::string& action, const std::string& path) {
            if (action == "rename" && taken.empty() && fs::path(path).extension() == ".dat") {
                taken = path;
                std::ofstream(taken, std::ios::binary) << "another program's file\n";
            }
            return true;
        });
        Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(outcome.code, -14301);
        EXPECT_THAT(outcome.ExtendedError(), EndsWith(taken.filename().string() + "\""));
        EXPECT_EQ(ReadFile(taken), "another program's file\n");
        fs::remove(taken);
    }
}

// ---- What a killed run leaves ----------------------------------------------

// Folders named as a run's own, but not one: without the marker, or marked
// but of a run that the reload folder's record does not name, with a user's
// file beside a partial file. The next run takes nothing of either.
TEST_F(EngineSafety, AUsersFilesAreNeverTakenForWhatAKilledRunLeft) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);");
    const fs::path unmarked = ReloadDirectory() / ".dbtools-run-0123456789ab";
    fs::create_directories(unmarked);
    std::ofstream(unmarked / "reload.sql.0123456789ab.partial", std::ios::binary) << "a user's file\n";
    const fs::path marked = ReloadDirectory() / ".dbtools-run-ba9876543210";
    fs::create_directories(marked);
    std::ofstream(marked / "unload-run", std::ios::binary)
        << "-- The partial files of a run of the unload of the database tools.\n";
    std::ofstream(marked / "reload.sql.ba9876543210.partial", std::ios::binary) << "the run's partial file\n";
    std::ofstream(marked / "notes.txt", std::ios::binary) << "a user's file\n";
    std::ofstream(ReloadDirectory() / "1.ba9876543210.dat", std::ios::binary) << "a user's file named as a data file\n";

    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);

    EXPECT_EQ(ReadFile(unmarked / "reload.sql.0123456789ab.partial"), "a user's file\n");
    EXPECT_EQ(ReadFile(marked / "notes.txt"), "a user's file\n");
    EXPECT_EQ(ReadFile(marked / "reload.sql.ba9876543210.partial"), "the run's partial file\n");
    EXPECT_EQ(ReadFile(ReloadDirectory() / "1.ba9876543210.dat"), "a user's file named as a data file\n");
}

// ---- Messages ---------------------------------------------------------------

// Each cause that is not a missing or unreadable file has its own message.
TEST_F(EngineSafety, EachCauseHasItsOwnMessage) {
    const struct {
        const char* name;
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {"a collation these tools do not have",
         [&] {
             sqlite3* db = nullptr;
             sqlite3_open(DatabaseFile().u8string().c_str(), &db);
             sqlite3_create_collation(db, "reversed", SQLITE_UTF8, nullptr,
                                      [](void*, int, const void*, int, const void*) { return 0; });
             sqlite3_exec(db,
                          "CREATE TABLE t(x TEXT COLLATE reversed); CREATE INDEX t_x ON t(x);"
                          "INSERT INTO t VALUES ('a'), ('b');",
                          nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "The database uses a collation that these tools do not have: no such collation sequence: reversed. "
         "Unload a copy whose tables and indexes use only SQLite's own collations (BINARY, NOCASE, RTRIM): \""},
        {"a file format newer than these tools read",
         [&] {
             MakeDatabase(DatabaseFile(), "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
             std::fstream file(DatabaseFile(), std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(47);
             file.put('\x09'); // the schema format number, of which SQLite knows 1 to 4
         },
         "The database is in a file format that these tools cannot read: unsupported file format. Open it with "
         "the program that wrote it and unload a copy in an older format, or use newer tools: \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(DatabaseFile());
        c.make();

        Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

        EXPECT_EQ(outcome.code, -14301);
        EXPECT_EQ(outcome.ExtendedError(), c.message + WindowsForm(DatabaseFile()) + "\"");
    }
}

// A value that SQLite cannot find the memory to read fails the unload as
// what it is, and leaves nothing.
TEST_F(EngineSafety, ADatabaseThatNeedsMoreMemoryThanThereIs) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);"
                                 "CREATE TABLE b(x); INSERT INTO b VALUES (randomblob(16000000));");
    const auto reloadBefore = Snapshot(ReloadDirectory());
    DBToolsScript::SetEngineMemoryLimit(8000000);

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    DBToolsScript::SetEngineMemoryLimit(-1);
    EXPECT_EQ(outcome.code, -14301);
    EXPECT_EQ(outcome.ExtendedError(), "There was not enough memory to read the database: out of memory. Close "
                                       "other programs, or unload on a machine with more memory: \"" +
                                           WindowsForm(DatabaseFile()) + "\"");
    ExpectNothingOfTheRun(reloadBefore);
}

// A reader of a database in WAL mode needs its -shm file, and makes it when
// it is missing: in a folder this user may not write, it cannot.
TEST_F(EngineSafety, AWalDatabaseWithoutItsShmInAFolderThatCannotBeWritten) {
    const fs::path folder = m_folder.Path() / "read-only";
    fs::create_directories(folder);
    const fs::path database = folder / "old.db";
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(database.u8string().c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(x);"
                           " INSERT INTO t VALUES (1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // A copy of the database and its -wal, as a backup takes them.
    const fs::path copy = m_folder.Path() / "copy";
    fs::create_directories(copy);
    fs::copy_file(database, copy / "old.db");
    fs::copy_file(database.string() + "-wal", copy / "old.db-wal");
    sqlite3_close(writer);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(copy / "old.db", database);
    fs::copy_file(copy / "old.db-wal", database.string() + "-wal");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const bool writable = static_cast<bool>(std::ofstream(folder / "probe"));
    if (writable) {
        fs::remove(folder / "probe");
        fs::permissions(folder, fs::perms::all);
        GTEST_SKIP() << "this user may write in a read-only folder, so a reader can always make the -shm file";
    }

    Outcome outcome = Unload(ArgumentsFor(database));

    fs::permissions(folder, fs::perms::all);
    EXPECT_EQ(outcome.code, -14301);
    EXPECT_EQ(outcome.ExtendedError(),
              "The database is in WAL mode, and a reader must make its -shm file beside it, which this user may "
              "not do in its folder: unable to open database file. Let this user write in the database's folder, "
              "or unload a copy of the database and its -wal file from a folder this user may write: \"" +
                  WindowsForm(database) + "\"");
}

// The operator's guide's reload command names the script in single quotes, which
// take no escape: a reload folder with a quote is refused before anything
// is written.
TEST_F(EngineSafety, AReloadFolderThatTheReloadCommandCannotNameIsRefused) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);");
    const fs::path folder = m_folder.Path() / "Bob's migration";
    fs::create_directories(folder);
    Testing::UnloadArguments arguments = ArgumentsFor(DatabaseFile());
    arguments.reloadDirectory = WindowsForm(folder);

    Outcome outcome = Unload(arguments);

    EXPECT_EQ(outcome.code, -14301);
    EXPECT_EQ(outcome.ExtendedError(), "The reload script cannot be named in the command that runs it: its path "
                                       "holds a quote or a control character. Choose another folder or name: \"" +
                                           (folder / "reload.sql").string() + "\"");
    EXPECT_THAT(FileNames(folder), IsEmpty());
    EXPECT_FALSE(fs::exists(UnloadDirectory()));
}

} // namespace
