// ImportProbeTest.cpp - a module linked against dbtool9's import library
// reaches the stand-in's three functions, each through its own ordinal.
#include "StandInTestSupport.h"

namespace {

using DBToolsScript::Entry;

// The calling convention has to match the probe's definition: under WINAPI the callee pops the
// arguments, so a mismatch would unbalance the stack.
typedef void(WINAPI* RunToolsCallsProc)(DBToolsInfo* toolsInfo, DBLogRenameInfo* renameInfo, short* results);

class ImportProbeTest : public StandInTest {};

TEST_F(ImportProbeTest, EachImportReachesItsOwnEntryPoint) {
    ScopedLibrary probe("dbtool9_import_probe.dll");
    ASSERT_NE(probe.get(), nullptr);
    // The 32-bit stdcall decoration counts argument bytes: three pointers of 4 bytes each make the
    // 12.
    auto runToolsCalls = probe.GetFunction<RunToolsCallsProc>("_RunToolsCalls@12");
    ASSERT_NE(runToolsCalls, nullptr);
    // Distinct answers: an ordinal bound to the wrong function shows.
    DBToolsScript::SetResult(Entry::Init, 11);
    DBToolsScript::SetResult(Entry::RenameLog, 3);
    DBToolsScript::SetResult(Entry::Fini, -1);

    DBToolsInfo toolsInfo{};
    DBLogRenameInfo renameInfo{};
    renameInfo.databaseFile = "C:\\data\\books.db";
    // 99 is none of the scripted answers, so a slot that the probe leaves unwritten fails its
    // check.
    short results[3] = {99, 99, 99};
    runToolsCalls(&toolsInfo, &renameInfo, results);

    EXPECT_EQ(results[0], 11);
    EXPECT_EQ(results[1], 3);
    EXPECT_EQ(results[2], -1);
    struct Expected {
        Entry entry;
        const void* record;
    };
    // Listed in the order of the probe's calls; records are compared by address, so Fini must
    // receive the very struct that Init got.
    const Expected expected[] = {{Entry::Init, &toolsInfo}, {Entry::RenameLog, &renameInfo}, {Entry::Fini, &toolsInfo}};
    ASSERT_EQ(DBToolsScript::GetCallCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        DBToolsScript::Call call = DBToolsScript::GetCall(i);
        EXPECT_EQ(call.entry, expected[i].entry);
        EXPECT_EQ(call.record, expected[i].record);
    }
    EXPECT_STREQ(DBToolsScript::GetCallText(1, 2), "C:\\data\\books.db");
}

} // namespace
