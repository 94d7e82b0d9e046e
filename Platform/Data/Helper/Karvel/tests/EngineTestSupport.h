// EngineTestSupport.h - unloads of real databases: scratch folders, databases
// made from SQL, the reload script run by the sqlite3 shell, and the
// comparison of the result with the original.
#pragma once

#include "UnloadTestSupport.h"

#include <filesystem>
#include <string>

namespace EngineTesting {

namespace fs = std::filesystem;

// A fresh folder of the system's temporary folder, removed with everything in
// it when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// The path as the host writes it: with backslashes, in the system's code page.
std::string WindowsForm(const fs::path& path);

// Makes the database `path` by running `sql` on it; fails the test on an error.
void MakeDatabase(const fs::path& path, const std::string& sql);

// Runs the reload script with the sqlite3 shell against a new database at
// `database`, as a person would; the shell's exit status (0 when every
// statement succeeded: it stops at the first error).
int ReloadWithShell(const fs::path& script, const fs::path& database);

std::string ReadFile(const fs::path& path);

// The files in `folder`, by name.
std::vector<std::string> FileNames(const fs::path& folder);

// Every test starts with the tools in engine mode, in a scratch folder with
// a reload directory "reload" and an unload directory "unload" in it.
class EngineTest : public UnloadTesting::UnloadTest {
protected:
    EngineTest();
    void SetUp() override;

    // The database of this test, in the scratch folder.
    fs::path DatabaseFile() const { return m_folder.Path() / "old.db"; }
    fs::path ReloadDirectory() const { return m_folder.Path() / "reload"; }
    fs::path UnloadDirectory() const { return m_folder.Path() / "unload"; }
    fs::path ReloadScript() const { return ReloadDirectory() / "reload.sql"; }

    // An unload of `database` whose connection string names it in DBF.
    UnloadTesting::UnloadArguments ArgumentsFor(const fs::path& database) const;

    ScratchFolder m_folder;
};

} // namespace EngineTesting
