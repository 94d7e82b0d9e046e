// BridgeTest.cpp - the bridge's answers: each status the library returned,
// read whole through the C functions, and every std::bad_alloc, whether the
// library's or the bridge's own, answered instead of let out.
#include "DBToolsScript.h"
#include "Karvel.h"
#include "KarvelHostBridge.h"
#include "ModuleNewFailure.h"
#include "VemoStandIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using DBToolsScript::Entry;

// What DBToolsScript is told outlives a single test, so it is reset on both sides: a test starts
// with no script from the one before it, and leaves none behind even when it stops at a failed
// ASSERT.
class BridgeTest : public testing::Test {
protected:
    void SetUp() override { DBToolsScript::Reset(); }
    void TearDown() override { DBToolsScript::Reset(); }
};

// The status was made by the bridge's own new, so it has to go back through the bridge.
// KarvelHostStatus is also never defined, so the default deleter of unique_ptr could not delete
// it.
struct FreeStatus {
    void operator()(KarvelHostStatus* status) const { KarvelHostFreeStatus(status); }
};
using OwnedStatus = std::unique_ptr<KarvelHostStatus, FreeStatus>;

// Both results of the call are needed, so the answer goes out through the parameter and the status
// is returned already owned. When the answer is out of memory the status stays null, and
// unique_ptr never calls its deleter on null.
OwnedStatus Unload(KarvelHostAnswer& answer) {
    KarvelHostStatus* status = nullptr;
    answer =
        KarvelHostUnload("C:\\out", "C:\\unload", "UID=dba;PWD=sql;ENG=srv;DBN=books", "C:\\data\\books.db", &status);
    return OwnedStatus(status);
}

TEST_F(BridgeTest, GivesTheCodeMessageAndAttributesOfEachStatus) {
    struct Case {
        const char* what;
        Entry entry;
        short result;
        long code;
        const char* attribute; // null: none
        bool isText;
        short number;
        const char* text;
    };
    // The attribute is a number or a text, never both. The result 5 of the failed rename comes
    // back as the attribute's number with a null text, while the failed unload gives the text
    // "disk full" with the number 0.
    const Case cases[] = {
        {"a rename that succeeded", Entry::RenameLog, 0, 0, nullptr, false, 0, nullptr},
        {"a rename that the tools failed", Entry::RenameLog, 5, -6082, "DMExtendedError", false, 5, nullptr},
        {"an unload that the tools failed", Entry::Unload, 7, -14301, "KarvelExtendedErrorString", true, 0,
         "disk full"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // SetUp runs once for the whole test, not once for each row, so the row before has to be
        // cleared here.
        DBToolsScript::Reset();
        DBToolsScript::SetResult(test.entry, test.result);
        // The message is scripted for every row, but only the failed unload is expected to carry
        // it. The rename rows show that it doesn't find its way into their statuses.
        DBToolsScript::AddUnloadMessage("disk full");
        // Starts at the answer that is not expected, so that the check below can't pass on a value
        // the call never set.
        KarvelHostAnswer answer = KarvelHostOutOfMemory;
        OwnedStatus status;
        if (test.entry == Entry::RenameLog) {
            KarvelHostStatus* made = nullptr;
            answer = KarvelHostRenameLog("C:\\data\\books.db", &made);
            status.reset(made);
        } else {
            status = Unload(answer);
        }
        // These two are ASSERTs because the C functions below dereference the status without a
        // null check.
        ASSERT_EQ(answer, KarvelHostReturned);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(KarvelHostStatusCode(status.get()), test.code);
        // A status without attributes has no valid index, so the row ends here, before the reads
        // at index 0.
        if (test.attribute == nullptr) {
            EXPECT_STREQ(KarvelHostStatusMessage(status.get()), "");
            EXPECT_EQ(KarvelHostStatusAttributeCount(status.get()), 0);
            continue;
        }
        EXPECT_STRNE(KarvelHostStatusMessage(status.get()), "");
        ASSERT_EQ(KarvelHostStatusAttributeCount(status.get()), 1);
        EXPECT_STREQ(KarvelHostStatusAttributeName(status.get(), 0), test.attribute);
        EXPECT_EQ(KarvelHostStatusAttributeIsText(status.get(), 0) != 0, test.isText);
        EXPECT_EQ(KarvelHostStatusAttributeNumber(status.get(), 0), test.number);
        if (test.text == nullptr)
            EXPECT_EQ(KarvelHostStatusAttributeText(status.get(), 0), nullptr);
        else
            EXPECT_STREQ(KarvelHostStatusAttributeText(status.get(), 0), test.text);
    }
}

// The addresses that decide are the utility library's, compared as the
// unload compares them: letter case aside.
TEST_F(BridgeTest, PlacesAPathOnThisMachineByTheUtilityLibrarysAddresses) {
    struct Case {
        const char* thisMachine;
        const char* pathMachine;
        int answer;
    };
    // The last row differs in letter case alone and must still count as the same machine.
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1", 1},
        {"10.0.0.1", "10.0.0.2", 0},
        {"fe80::a", "FE80::A", 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.thisMachine) + " / " + test.pathMachine);
        VemoStandIn::SetMachineIPAddress(test.thisMachine);
        VemoStandIn::SetPathMachineIPAddress(test.pathMachine);
        // The path is the same in every row, so only the two addresses set above can change the
        // answer.
        EXPECT_EQ(KarvelHostPathIsOnThisMachine("\\\\ledger\\share\\books.db"), test.answer);
    }
    // Takes the addresses of the last row away, so that they neither decide the check below nor
    // stay set for a later test.
    VemoStandIn::SetMachineIPAddress(nullptr);
    VemoStandIn::SetPathMachineIPAddress(nullptr);
    EXPECT_EQ(KarvelHostPathIsOnThisMachine("C:\\data\\books.db"), 1);
}

// The library's two news of the unload, each failing in turn: the bridge
// answers out of memory with no status, and the call's strings are gone (the
// sweep counts the blocks each round leaves).
TEST_F(BridgeTest, AFailedNewOfTheLibraryIsAnsweredAsOutOfMemory) {
    // The address of a function tells which module's new is to fail: here the one that holds the
    // unload, in the next test the one that holds the bridge.
    Testing::ModuleNewFailure libraryNews(reinterpret_cast<const void*>(&Karvel::UnloadPreSA10Database));
    ASSERT_TRUE(libraryNews.Found());
    Testing::AllocationFailureSweep sweep(libraryNews);
    // The loop has rounds in which a new fails and a round in which none does. The latter reaches
    // the checks after the `if`, so the test also shows that the unload succeeds under the same
    // script.
    while (sweep.Next()) {
        SCOPED_TRACE(sweep.Describe());
        DBToolsScript::Reset();
        DBToolsScript::SetResult(Entry::Unload, 0);
        KarvelHostAnswer answer = KarvelHostReturned;
        OwnedStatus status = sweep.Run([&] { return Unload(answer); });
        if (sweep.Failed()) {
            EXPECT_EQ(answer, KarvelHostOutOfMemory);
            EXPECT_EQ(status, nullptr);
            continue;
        }
        ASSERT_EQ(answer, KarvelHostReturned);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(KarvelHostStatusCode(status.get()), 0);
    }
    // Without this count the test would pass even if no new had ever failed. It has to change when
    // the unload gains or loses an allocation.
    EXPECT_EQ(sweep.FailedRounds(), 2);
}

// The bridge's own new, of the status it hands over, fails before the
// operation runs: the tools are never called.
TEST_F(BridgeTest, AFailedNewOfTheBridgeIsAnsweredAsOutOfMemory) {
    Testing::ModuleNewFailure bridgeNews(reinterpret_cast<const void*>(&KarvelHostRenameLog));
    ASSERT_TRUE(bridgeNews.Found());
    Testing::AllocationFailureSweep sweep(bridgeNews);
    while (sweep.Next()) {
        SCOPED_TRACE(sweep.Describe());
        DBToolsScript::Reset();
        DBToolsScript::SetResult(Entry::RenameLog, 0);
        KarvelHostStatus* made = nullptr;
        // `made` lives outside the lambda because the sweep hands back only the answer. The status
        // is put under an owner right after the call, before any check can leave the round.
        KarvelHostAnswer answer = sweep.Run([&] { return KarvelHostRenameLog("C:\\data\\books.db", &made); });
        OwnedStatus status(made);
        if (sweep.Failed()) {
            EXPECT_EQ(answer, KarvelHostOutOfMemory);
            EXPECT_EQ(status, nullptr);
            // Answer() evaluates `new Util::Status(call())`, which obtains the memory before it
            // runs the call. A failure there therefore leaves the database's log untouched, and
            // the caller may simply try again.
            EXPECT_EQ(DBToolsScript::GetCallCount(), 0);
            continue;
        }
        ASSERT_EQ(answer, KarvelHostReturned);
        EXPECT_EQ(KarvelHostStatusCode(status.get()), 0);
        // Shows that the zero calls of the failed round come from the failure, and not from a
        // script that counts nothing.
        EXPECT_GT(DBToolsScript::CountCalls(Entry::RenameLog), 0);
    }
    EXPECT_EQ(sweep.FailedRounds(), 1);
}

} // namespace
