// EngineTestSupport.cpp - unloads of real databases: what both platforms
// share. Each platform's part is in EngineTestSupport_win.cpp and
// EngineTestSupport_posix.cpp.
#include "EngineTestSupport.h"
#include "EngineTestPlatform.h"

#include "DatabaseComparison.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace Testing {
namespace {

// Builds SQLite databases from SQL, runs the sqlite3 shell and the killable unload as child
// processes through std::system, and reads back what is on the disk. Paths and command lines pass
// through NativeForm and CommandLine, so the quoting here serves both platforms. StepWatch hooks
// the engine's step observer for as long as it lives, and EngineTest puts the tools in engine mode
// before each test.
std::string Quoted(const fs::path& path) {
    return "\"" + NativeForm(path) + "\"";
}

// The shell that runs reload scripts: the Windows build's own sqlite3.exe,
// Debian's on Linux.
std::string ShellCommand(const fs::path& script, const fs::path& database) {
    return CommandLine(Quoted(ShellProgram()) + " " + Quoted(database) + " \".read '" + NativeForm(script) + "'\"");
}

} // namespace

// A failed assertion returns from this function only: the caller goes on unless it checks for the
// failure.
void MakeDatabase(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // SQLite takes UTF-8 file names.
    ASSERT_EQ(sqlite3_open(path.u8string().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The text is copied before sqlite3_free releases it, and the result is asserted only after
    // the close, as a failed assertion returns at once.
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK) << message;
}

int ReloadWithShell(const fs::path& script, const fs::path& database) {
    return std::system(ShellCommand(script, database).c_str());
}

int RunUnloadUntilKilled(const fs::path& database, const fs::path& reloadFile, const fs::path& unloadDirectory,
                         long step, const fs::path& output) {
    const std::string arguments = Quoted(database) + " " + Quoted(reloadFile) + " " + Quoted(unloadDirectory) + " " +
                                  std::to_string(step) + " > " + Quoted(output);
    // The redirection in the arguments is carried out by the command shell that std::system
    // starts.
    return std::system(CommandLine(Quoted(UnloadUntilKilledProgram()) + " " + arguments).c_str());
}

std::vector<DiskStep> ReadSteps(const fs::path& output) {
    std::vector<DiskStep> steps;
    std::istringstream lines(ReadFile(output));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        long number;
        std::string action, path;
        fields >> number >> action;
        std::getline(fields >> std::ws, path);
        steps.push_back({action, fs::path(path)});
    }
    return steps;
}

std::string Query(const fs::path& database, const std::string& sql, bool writable) {
    sqlite3* db = nullptr;
    std::string rows;
    const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(database.u8string().c_str(), &db, flags, nullptr) != SQLITE_OK) {
        rows = std::string("error: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    int step = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    while (step == SQLITE_OK || step == SQLITE_ROW) {
        step = sqlite3_step(statement);
        if (step != SQLITE_ROW)
            break;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const unsigned char* text = sqlite3_column_text(statement, column);
            rows += (column > 0 ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows += "\n";
    }
    if (step != SQLITE_DONE)
        rows += std::string("error: ") + sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

int CountSchemaObjects(const fs::path& database) {
    sqlite3* db = nullptr;
    // Stays -1 unless open, prepare and step all succeed, so an empty database gives 0 and an
    // unreadable one -1.
    int count = -1;
    // Without the create flag a missing file is an error, not a new empty database.
    if (sqlite3_open_v2(database.u8string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    // A failed open can still hand back a handle, so the close stands outside the branch; closing
    // null does nothing.
    sqlite3_close(db);
    return count;
}

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    // Given the error code, a missing folder yields an empty map instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().u8string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise show as "<folder>".
        if (entry.is_symlink(error))
            files[name] = "<link>";
        else if (entry.is_directory(error))
            files[name] = "<folder>";
        else
            files[name] = ReadFile(entry.path());
    }
    return files;
}

StepWatch::StepWatch(Handler handler) : m_handler(std::move(handler)) {
    // Observe casts this address back, so the object must not move while it is registered;
    // deleting the copies ensures that.
    DBToolsScript::SetEngineStepObserver(&StepWatch::Observe, this);
}

StepWatch::~StepWatch() {
    // Clears the observer and does not restore an earlier one, so watches cannot be nested.
    DBToolsScript::SetEngineStepObserver(nullptr, nullptr);
}

bool StepWatch::Observe(long step, const char* action, const char* path, void* context) {
    return static_cast<StepWatch*>(context)->m_handler(step, action, path);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

// A parameterised test's name holds "/": the folder takes the name without it.
std::string FolderName() {
    std::string name = std::string("karvel-") + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

EngineTest::EngineTest() : m_folder(FolderName()) {}

void EngineTest::SetUp() {
    UnloadTest::SetUp();
    DBToolsScript::UseEngine();
    fs::create_directories(ReloadDirectory());
}

// The password is one that no path or message holds: the library masks it
// wherever it appears in the tools' message.
Testing::UnloadArguments EngineTest::ArgumentsFor(const fs::path& database) const {
    Testing::UnloadArguments arguments;
    arguments.reloadDirectory = WindowsForm(ReloadDirectory());
    arguments.unloadDirectory = WindowsForm(UnloadDirectory());
    arguments.connectionString = "UID=dba;PWD=Tr0ub4dor;DBF=" + WindowsForm(database) + ";DBN=old";
    arguments.databasePath = WindowsForm(database);
    return arguments;
}

Outcome EngineTest::UnloadIntoFolders(const fs::path& database, const fs::path& reload, const fs::path& unload) {
    Testing::UnloadArguments arguments = ArgumentsFor(database);
    arguments.reloadDirectory = WindowsForm(reload);
    arguments.unloadDirectory = WindowsForm(unload);
    return Unload(arguments);
}

void EngineTest::ExpectReloads(const fs::path& script, const fs::path& database) {
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    fs::remove(reloaded);
    ASSERT_EQ(ReloadWithShell(script, reloaded), 0) << script;
    EXPECT_THAT(DatabaseComparison::Compare(database.u8string(), reloaded.u8string()), testing::IsEmpty()) << script;
}

} // namespace Testing
