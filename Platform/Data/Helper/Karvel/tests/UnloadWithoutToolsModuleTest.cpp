// UnloadWithoutToolsModuleTest.cpp - the unload where no dbtool9a.dll lies
// beside dbtool9.dll, as in an install without the unload tools.
#include "ScratchFolder.h"
#include "UnloadTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Testing;

void ExpectMissingToolsModule(const Outcome& outcome, const std::vector<std::string>& logLines) {
    ExpectUnloadFailure(outcome, "");
    EXPECT_EQ(logLines, (std::vector<std::string>{"Error return value from DBUnload: 0", "Message from DBUnload: "}));
    EXPECT_EQ(ToolsCalls(), (std::vector<Entry>{Entry::Init, Entry::Fini}));
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 0);
}

TEST_F(UnloadTest, AMissingToolsModuleFailsWithAnEmptyMessage) {
    Outcome outcome = Unload();
    ExpectMissingToolsModule(outcome, LogLines());
}

// The program's folder, which holds dbtool9.dll and no dbtool9a.dll.
fs::path ProgramFolder() {
    char path[4096];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return fs::path(std::string(path, length)).parent_path();
}

// A full dbtool9a in the current directory, as a stray copy beside a data
// file would be. Windows looks for a bare module name there too; the library
// must look only beside dbtool9.dll.
class PlantedToolsModuleTest : public UnloadTest {
protected:
    void SetUp() override {
        UnloadTest::SetUp();
        m_previous = fs::current_path();
        // The build puts the full module one folder above this layout's.
        fs::copy_file(ProgramFolder().parent_path() / KARVEL_UNLOAD_MODULE_FILE,
                      m_folder.Path() / KARVEL_UNLOAD_MODULE_FILE);
        fs::current_path(m_folder.Path());
    }
    // The folder goes after the test has left it: Windows removes no folder
    // that is a process's current one.
    void TearDown() override {
        fs::current_path(m_previous);
        UnloadTest::TearDown();
    }

    fs::path m_previous;
    // A folder of this run's own: the tests of both DLLs run at once.
    Testing::ScratchFolder m_folder{"karvel-planted-dbtool9a"};
};

TEST_F(PlantedToolsModuleTest, AModuleInTheCurrentDirectoryIsNotLoaded) {
    ASSERT_TRUE(fs::exists(fs::current_path() / KARVEL_UNLOAD_MODULE_FILE));
    Outcome outcome = Unload();
    ExpectMissingToolsModule(outcome, LogLines());
    EXPECT_EQ(DBToolsScript::CountCalls(Entry::UnloadInit), 0);
}

} // namespace
