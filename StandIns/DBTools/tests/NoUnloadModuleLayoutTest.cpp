// NoUnloadModuleLayoutTest.cpp - beside this program lies no dbtool9a.dll,
// as in an install without the unload tools.
#include "StandInTestSupport.h"

namespace {

class NoUnloadModuleLayoutTest : public StandInTest {};

TEST_F(NoUnloadModuleLayoutTest, TheUnloadModuleIsMissingAndTheOtherToolsWork) {
    ScopedLibrary module(DB_UNLOAD_TOOLS_MODULE);
    EXPECT_EQ(module.get(), nullptr);
    EXPECT_EQ(GetModuleHandleA(DB_UNLOAD_TOOLS_MODULE), nullptr);
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 0);

    DBToolsScript::SetResult(DBToolsScript::Entry::Init, 4);
    DBToolsInfo toolsInfo{};
    EXPECT_EQ(DBToolsInit(&toolsInfo), 4);
    EXPECT_EQ(DBToolsScript::CountCalls(DBToolsScript::Entry::Init), 1);
}

} // namespace
