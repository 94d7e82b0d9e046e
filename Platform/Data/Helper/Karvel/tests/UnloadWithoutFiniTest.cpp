// UnloadWithoutFiniTest.cpp - the unload where the dbtool9a.dll beside
// dbtool9.dll lacks "_DBToolsFini@4".
#include "UnloadTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Testing;

// The module loads, but the missing entry point ends the unload before UnloadInit, with 0 logged
// as DBUnload's return value.
TEST_F(UnloadTest, AMissingEntryPointFailsBeforeTheToolsModuleIsInitialised) {
    Outcome outcome = Unload();

    ExpectUnloadFailure(outcome, "");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Error return value from DBUnload: 0", "Message from DBUnload: "}));
    EXPECT_EQ(ToolsCalls(), (std::vector<Entry>{Entry::Init, Entry::Fini}));
    EXPECT_EQ(DBToolsScript::CountCalls(Entry::UnloadInit), 0);
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 1);
    EXPECT_EQ(DBToolsScript::GetUnloadModuleUnloads(), 1) << "the module was not freed";
    // Windows counts references to a module; a null handle shows that none is left, whoever took
    // it.
    EXPECT_EQ(GetModuleHandleA(DB_UNLOAD_TOOLS_MODULE), nullptr);
}

} // namespace
