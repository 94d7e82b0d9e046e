// UnloadNewFailureTest.cpp - the unload when one of the library's own news
// fails: that of the message buffer or of the worker command.
#include "ModuleNewFailure.h"
#include "UnloadTestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

using namespace Testing;

// Either failure leaves the call as std::bad_alloc with no status. The
// bracket on dbtool9.dll closes on the way out when it had opened, the
// worker never runs, and every string is released.
TEST_F(UnloadTest, AFailedNewOfTheLibraryLeavesAsBadAllocAndClosesTheBracket) {
    Testing::ModuleNewFailure libraryNews(reinterpret_cast<const void*>(&Karvel::UnloadPreSA10Database));
    ASSERT_TRUE(libraryNews.Found());
    const std::vector<Entry> callsAtFailure[] = {
        {},                         // the message buffer, made before the bracket opens
        {Entry::Init, Entry::Fini}, // the worker command, made inside it
    };
    UnloadArguments arguments;
    arguments.connectionString = "UID=dba;PWD=sql;ENG=srv;DBN=books";
    Testing::HostUnload unload(arguments);
    Testing::AllocationFailureSweep sweep(libraryNews);
    while (sweep.Next()) {
        SCOPED_TRACE(sweep.Describe());
        DBToolsScript::Reset();
        m_diagnostics.Clear();
        bool threw = false;
        Outcome outcome;
        try {
            outcome = sweep.Run([&] { return unload.Run(); });
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        if (!sweep.Failed()) {
            EXPECT_FALSE(threw);
            EXPECT_EQ(outcome.code, 0);
            EXPECT_EQ(ToolsCalls(), (std::vector<Entry>{Entry::Init, Entry::UnloadInit, Entry::Unload,
                                                        Entry::UnloadFini, Entry::Fini}));
            continue;
        }
        EXPECT_TRUE(threw);
        ASSERT_LE(sweep.FailedRounds(), 2);
        EXPECT_EQ(ToolsCalls(), callsAtFailure[sweep.FailedRounds() - 1]);
        EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 0);
        EXPECT_EQ(m_diagnostics.Records().size(), 0u);
    }
    EXPECT_EQ(sweep.FailedRounds(), 2);
}

} // namespace
