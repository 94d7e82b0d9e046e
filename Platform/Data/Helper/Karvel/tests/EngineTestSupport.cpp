// EngineTestSupport.cpp - unloads of real databases.
#include "EngineTestSupport.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <unistd.h>
#endif

namespace EngineTesting {
namespace {

// Sets up on disk what an unload test needs and replays what it wrote: a scratch folder for the
// test, databases made from SQL, and the sqlite3 shell that runs a reload script. EngineTest ties
// these together: its constructor names the folder after the running test, SetUp puts the tools in
// engine mode and makes the reload directory, and ArgumentsFor hands the paths over in the host's
// form. The process id in the folder's name keeps apart test programs that run at the same time.
int ProcessId() {
#if defined(_WIN32)
    return static_cast<int>(GetCurrentProcessId());
#else
    return static_cast<int>(getpid());
#endif
}

// The shell that runs reload scripts: the Windows build's own sqlite3.exe
// beside this program, Debian's on Linux.
std::string ShellCommand(const fs::path& script, const fs::path& database) {
#if defined(_WIN32)
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    fs::path shell = fs::path(std::string(program, length)).parent_path() / "sqlite3.exe";
    // cmd.exe takes off the outermost pair of quotes.
    return "\"\"" + WindowsForm(shell) + "\" -bail \"" + WindowsForm(database) + "\" \".read '" + WindowsForm(script) +
           "'\"\"";
#else
    return std::string("'" KARVEL_SQLITE_SHELL "' -bail '") + database.string() + "' \".read '" + script.string() +
           "'\"";
#endif
}

} // namespace

ScratchFolder::ScratchFolder(const std::string& name)
    : m_path(fs::temp_directory_path() / (name + "-" + std::to_string(ProcessId()))) {
    // An earlier process may have had the same id, so its leftovers go first.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string WindowsForm(const fs::path& path) {
#if defined(_WIN32)
    // The library's narrow form of a path is UTF-8; the host's is not.
    const std::wstring wide = path.wstring();
    // Given a length of -1, the call counts the closing null as well; returning c_str() drops it
    // again.
    int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(size, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &text[0], size, nullptr, nullptr);
    return text.c_str();
#else
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
#endif
}

void MakeDatabase(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // SQLite takes UTF-8 file names.
    ASSERT_EQ(sqlite3_open(path.u8string().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied and everything released before the result is checked, because a
    // failing ASSERT_EQ returns at once.
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK) << message;
}

int ReloadWithShell(const fs::path& script, const fs::path& database) {
    return std::system(ShellCommand(script, database).c_str());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    // With an error code, a missing folder gives an empty list instead of an exception. The
    // iterator's order is unspecified, hence the sort.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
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
    // Only the reload directory is made here; the unload makes its own.
    fs::create_directories(ReloadDirectory());
}

UnloadTesting::UnloadArguments EngineTest::ArgumentsFor(const fs::path& database) const {
    UnloadTesting::UnloadArguments arguments;
    arguments.reloadDirectory = WindowsForm(ReloadDirectory());
    arguments.unloadDirectory = WindowsForm(UnloadDirectory());
    arguments.connectionString = "UID=dba;PWD=sql;DBF=" + WindowsForm(database) + ";DBN=old";
    arguments.databasePath = WindowsForm(database);
    return arguments;
}

} // namespace EngineTesting
