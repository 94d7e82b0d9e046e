// NoFiniLayoutTest.cpp - beside this program lies the dbtool9a.dll of an
// install whose tools lack "_DBToolsFini@4".
#include "StandInTestSupport.h"

#include <string>

namespace {

// Gives the module's path up to its last separator of either kind; a null handle stands for the
// running program's own executable.
std::string FolderOf(HMODULE module) {
    char path[1024];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    std::string text(path, length);
    return text.substr(0, text.find_last_of("/\\"));
}

class NoFiniLayoutTest : public StandInTest {};

TEST_F(NoFiniLayoutTest, TheUnloadModuleLacksOnlyItsFini) {
    {
        UnloadTools tools;
        ASSERT_NE(tools.module.get(), nullptr);
        EXPECT_EQ(FolderOf(tools.module.get()), FolderOf(nullptr)) << "not the copy beside the program";
        EXPECT_NE(tools.entryPoints.dbToolsInit, nullptr);
        EXPECT_NE(tools.entryPoints.dbUnload, nullptr);
        EXPECT_EQ(tools.entryPoints.dbToolsFini, nullptr) << "the variant still exports " << DB_TOOLS_FINI_EXPORT;
    }
    // The lookup takes no reference of its own, so it finds the module only while something still
    // holds it; the block above has to end first, because tools lives until there.
    EXPECT_EQ(GetModuleHandleA(DB_UNLOAD_TOOLS_MODULE), nullptr);
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 1);
    EXPECT_EQ(DBToolsScript::GetUnloadModuleUnloads(), 1);
}

} // namespace
