// EngineTestSupport.h - unloads of real databases: databases made from SQL,
// the reload script run by the sqlite3 shell, and the comparison of the
// result with the original.
#pragma once

#include "ScratchFolder.h"
#include "UnloadTestSupport.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Testing {

namespace fs = std::filesystem;

// The file beside reload.sql in which the tools' unload keeps which of its
// runs wrote for that script, and which files each made.
constexpr char kRecordFile[] = ".dbtools-output-reload.sql";

// The path as the host writes it: with backslashes, in the system's code page.
std::string WindowsForm(const fs::path& path);

// Debian's file `path`, as this build's programs reach it: through drive Z:
// on Windows, where Wine shows the Linux root.
fs::path DebianFile(const std::string& path);

// Makes the database `path` by running `sql` on it; fails the test on an error.
void MakeDatabase(const fs::path& path, const std::string& sql);

// Runs the reload script with the sqlite3 shell against a new database at
// `database`, as a person would: `sqlite3 NEW.db ".read 'reload.sql'"`. The
// shell's exit status: 0 when every statement succeeded.
int ReloadWithShell(const fs::path& script, const fs::path& database);

// Runs the program beside the tests that unloads `database` with the tools'
// engine and kills itself just before its step `step` on the disk; step 0
// runs to the end and writes each step to `output`, one "N action path" per
// line. Its exit status: 0 for an unload that completed.
int RunUnloadUntilKilled(const fs::path& database, const fs::path& reloadFile, const fs::path& unloadDirectory,
                         long step, const fs::path& output);

// A step of an unload on the disk, as RunUnloadUntilKilled writes it.
struct DiskStep {
    std::string action;
    fs::path path;
};

// The steps that RunUnloadUntilKilled's step 0 wrote to `output`, in order:
// the step numbered N is the N-th.
std::vector<DiskStep> ReadSteps(const fs::path& output);

// The rows that `sql` answers on `database`, opened read-only unless
// `writable`: one line each, values joined by "|", NULL as "NULL". A
// failure ends them with "error: " and SQLite's message.
std::string Query(const fs::path& database, const std::string& sql, bool writable = false);

// How many tables, indexes, views and triggers the database holds; -1 when it
// cannot be read.
int CountSchemaObjects(const fs::path& database);

// Every file of `folder`, by name, with its bytes; a folder within it or a
// link shows as "<folder>" or "<link>".
std::map<std::string, std::string> Snapshot(const fs::path& folder);

// Hears of each step of the engine on the disk while it lives, and decides
// whether the step succeeds.
class StepWatch {
public:
    using Handler = std::function<bool(long step, const std::string& action, const std::string& path)>;
    explicit StepWatch(Handler handler);
    ~StepWatch();
    StepWatch(const StepWatch&) = delete;
    StepWatch& operator=(const StepWatch&) = delete;

private:
    static bool Observe(long step, const char* action, const char* path, void* context);
    Handler m_handler;
};

std::string ReadFile(const fs::path& path);

// The files in `folder`, by name.
std::vector<std::string> FileNames(const fs::path& folder);

// Every test starts with the tools in engine mode, in a scratch folder with
// a reload directory "reload" and an unload directory "unload" in it.
class EngineTest : public Testing::UnloadTest {
protected:
    EngineTest();
    void SetUp() override;

    // The database of this test, in the scratch folder.
    fs::path DatabaseFile() const { return m_folder.Path() / "old.db"; }
    fs::path ReloadDirectory() const { return m_folder.Path() / "reload"; }
    fs::path UnloadDirectory() const { return m_folder.Path() / "unload"; }
    fs::path ReloadScript() const { return ReloadDirectory() / "reload.sql"; }

    // An unload of `database` whose connection string names it in DBF.
    Testing::UnloadArguments ArgumentsFor(const fs::path& database) const;

    // An unload of `database` into the reload folder `reload` and the unload
    // directory `unload`.
    Outcome UnloadIntoFolders(const fs::path& database, const fs::path& reload, const fs::path& unload);

    // Expects the shell to rebuild `database` exactly from `script`.
    void ExpectReloads(const fs::path& script, const fs::path& database);

    Testing::ScratchFolder m_folder;
};

} // namespace Testing
