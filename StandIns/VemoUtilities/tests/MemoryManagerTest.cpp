// MemoryManagerTest.cpp - the string allocator and the memory manager: what
// they grant, what they track, how misuse is caught, injected failures and
// the event log.
#include "MemoryManager.h"
#include "VemoStandIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VemoTestSupport.h"

namespace {

using VemoStandIn::AllocatorEvent;
using VemoStandIn::AllocatorEventKind;

std::string Describe(const AllocatorEvent& event) {
    const char* kinds[] = {"StringAllocate", "StringRelease", "Allocate", "Free", "Resize"};
    int kind = static_cast<int>(event.kind);
    return std::string(kind >= 0 && kind < 5 ? kinds[kind] : "?") + " requested " + std::to_string(event.requested) +
           " granted " + std::to_string(event.granted) + (event.failed ? " failed" : "") +
           (event.block == event.resultBlock ? "" : " moved");
}

std::vector<std::string> EventsSoFar() {
    std::vector<std::string> events;
    for (long index = 0; index < VemoStandIn::GetAllocatorEventCount(); ++index)
        events.push_back(Describe(VemoStandIn::GetAllocatorEvent(index)));
    return events;
}

class Allocator : public testing::Test {
protected:
    Allocator() { VemoStandIn::ClearAllocatorEvents(); }

    VemoTest::StandInDefaults m_defaults;
    VemoTest::LiveBlocks m_liveBlocks;
};

TEST_F(Allocator, StringBlocksAreGrantedInWholeStepsOfTheGranularity) {
    struct Case {
        unsigned long granularity;
        unsigned long requested;
        unsigned long granted;
    };
    const Case cases[] = {
        {1, 22, 22}, {1, 31, 31}, {2, 31, 32}, {8, 22, 24}, {16, 22, 32}, {16, 32, 32}, {0, 23, 23},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "granularity " << test.granularity << ", " << test.requested << " bytes");
        VemoStandIn::SetStringAllocatorGranularity(test.granularity);
        unsigned long size = test.requested;
        void* block = Util::TStringAllocatorMemAllocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(size, test.granted);
        std::memset(block, 'x', size);
        EXPECT_EQ(m_liveBlocks.Added(), 1);
        Util::TStringAllocatorMemRelease(block, size);
        EXPECT_EQ(m_liveBlocks.Added(), 0);
    }
}

TEST_F(Allocator, TheMemoryManagerZeroesOnlyWhenAsked) {
    Util::IMemoryManager& manager = Util::GetMemoryManager();
    unsigned char* zeroed = static_cast<unsigned char*>(manager.AllocateZeroed(64));
    unsigned char* plain = static_cast<unsigned char*>(manager.Allocate(64));
    ASSERT_NE(zeroed, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(m_liveBlocks.Added(), 2);
    for (int index = 0; index < 64; ++index)
        ASSERT_EQ(zeroed[index], 0) << "at " << index;

    manager.Free(zeroed);
    manager.Free(plain);
    manager.Free(nullptr);
    EXPECT_EQ(m_liveBlocks.Added(), 0);
}

TEST_F(Allocator, AResizedStringBlockKeepsItsBytesAndGoesBackWithItsNewSize) {
    unsigned long size = 22;
    void* block = Util::TStringAllocatorMemAllocate(size);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "0123456789012345678901", 22);

    void* resized = block;
    ASSERT_TRUE(Util::GetMemoryManager().Resize(resized, 84));
    EXPECT_NE(resized, block) << "the stand-in moves every resized block";
    EXPECT_EQ(std::memcmp(resized, "0123456789012345678901", 22), 0);
    EXPECT_EQ(m_liveBlocks.Added(), 1);

    Util::TStringAllocatorMemRelease(resized, 84);
    EXPECT_EQ(m_liveBlocks.Added(), 0);
    EXPECT_EQ(EventsSoFar(), (std::vector<std::string>{"StringAllocate requested 22 granted 22",
                                                       "Resize requested 84 granted 84 moved",
                                                       "StringRelease requested 84 granted 84"}));
}

TEST_F(Allocator, AShrunkManagerBlockKeepsItsFirstBytes) {
    char* block = static_cast<char*>(Util::GetMemoryManager().Allocate(16));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefghijklmnop", 16);
    void* resized = block;
    ASSERT_TRUE(Util::GetMemoryManager().Resize(resized, 4));
    EXPECT_EQ(std::memcmp(resized, "abcd", 4), 0);
    Util::GetMemoryManager().Free(resized);
    EXPECT_EQ(m_liveBlocks.Added(), 0);
}

// Each misuse is counted once, described, and leaves the block alone: the
// proper release afterwards must still succeed (and, under the address
// sanitizer, must not be a double free).
TEST_F(Allocator, EachMisuseIsCountedAndFreesNothing) {
    struct Case {
        const char* name;
        void (*misuseThenCleanUp)();
        const char* problem;
    };
    static char neverHandedOut[32];
    const Case cases[] = {
        {"string release of a block never handed out",
         [] { Util::TStringAllocatorMemRelease(neverHandedOut, sizeof neverHandedOut); },
         "32): the block was never handed out"},
        {"string release with a size the block does not have",
         [] {
             unsigned long size = 24;
             void* block = Util::TStringAllocatorMemAllocate(size);
             Util::TStringAllocatorMemRelease(block, 22);
             Util::TStringAllocatorMemRelease(block, 24);
         },
         "22): the block has 24 bytes"},
        {"string release with the size the block had before a resize",
         [] {
             unsigned long size = 22;
             void* block = Util::TStringAllocatorMemAllocate(size);
             Util::GetMemoryManager().Resize(block, 84);
             Util::TStringAllocatorMemRelease(block, 22);
             Util::TStringAllocatorMemRelease(block, 84);
         },
         "22): the block has 84 bytes"},
        {"string release of a memory-manager block",
         [] {
             void* block = Util::GetMemoryManager().Allocate(30);
             Util::TStringAllocatorMemRelease(block, 30);
             Util::GetMemoryManager().Free(block);
         },
         "30): the block came from the memory manager"},
        {"memory-manager free of a string block",
         [] {
             unsigned long size = 30;
             void* block = Util::TStringAllocatorMemAllocate(size);
             Util::GetMemoryManager().Free(block);
             Util::TStringAllocatorMemRelease(block, 30);
         },
         "): the block came from the string allocator"},
        {"memory-manager free of a block never handed out",
         [] { Util::GetMemoryManager().Free(neverHandedOut); },
         "): the block was never handed out"},
        {"string release twice",
         [] {
             unsigned long size = 22;
             void* block = Util::TStringAllocatorMemAllocate(size);
             Util::TStringAllocatorMemRelease(block, 22);
             Util::TStringAllocatorMemRelease(block, 22);
         },
         "22): the block was never handed out, or was released already"},
        {"resize of a block never handed out",
         [] {
             void* block = neverHandedOut;
             bool resized = Util::GetMemoryManager().Resize(block, 64);
             EXPECT_FALSE(resized);
             EXPECT_EQ(block, static_cast<void*>(neverHandedOut)) << "the block pointer was changed";
         },
         "64): the block was never handed out"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        VemoTest::ExpectedAllocatorMisuse misuse;
        VemoTest::LiveBlocks liveBlocks;
        test.misuseThenCleanUp();
        EXPECT_EQ(misuse.Count(), 1) << "latest: " << VemoStandIn::GetLastAllocatorError();
        EXPECT_NE(std::string(VemoStandIn::GetLastAllocatorError()).find(test.problem), std::string::npos)
            << VemoStandIn::GetLastAllocatorError();
        EXPECT_EQ(liveBlocks.Added(), 0);
    }
}

TEST_F(Allocator, AMisuseIsRecordedAsAFailedEvent) {
    unsigned long size = 24;
    void* block = Util::TStringAllocatorMemAllocate(size);
    {
        VemoTest::ExpectedAllocatorMisuse misuse;
        Util::TStringAllocatorMemRelease(block, 22);
    }
    Util::TStringAllocatorMemRelease(block, 24);
    EXPECT_EQ(EventsSoFar(), (std::vector<std::string>{"StringAllocate requested 24 granted 24",
                                                       "StringRelease requested 22 granted 24 failed",
                                                       "StringRelease requested 24 granted 24"}));
}

// ---- Injected allocation failures ---------------------------------------------

TEST_F(Allocator, TheNthAllocationFailsWhateverItsKind) {
    struct Case {
        const char* kind;
        bool (*allocationSucceeds)();
    };
    const Case cases[] = {
        {"TStringAllocatorMemAllocate",
         [] {
             unsigned long size = 40;
             void* block = Util::TStringAllocatorMemAllocate(size);
             if (!block) {
                 EXPECT_EQ(size, 40u) << "a failed allocation changed the size";
                 return false;
             }
             Util::TStringAllocatorMemRelease(block, size);
             return true;
         }},
        {"Allocate",
         [] {
             void* block = Util::GetMemoryManager().Allocate(40);
             Util::GetMemoryManager().Free(block);
             return block != nullptr;
         }},
        {"AllocateZeroed",
         [] {
             void* block = Util::GetMemoryManager().AllocateZeroed(40);
             Util::GetMemoryManager().Free(block);
             return block != nullptr;
         }},
    };
    for (const Case& test : cases) {
        for (long nth = 1; nth <= 3; ++nth) {
            SCOPED_TRACE(testing::Message() << test.kind << ", allocation " << nth);
            VemoStandIn::FailAllocation(nth);
            for (long call = 1; call <= 4; ++call)
                EXPECT_EQ(test.allocationSucceeds(), call != nth) << "call " << call;
        }
    }
    EXPECT_EQ(m_liveBlocks.Added(), 0);
}

TEST_F(Allocator, AFailedResizeLeavesTheBlockAsItWas) {
    unsigned long size = 22;
    void* block = Util::TStringAllocatorMemAllocate(size);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "kept", 5);

    VemoStandIn::FailAllocation(1);
    void* resized = block;
    EXPECT_FALSE(Util::GetMemoryManager().Resize(resized, 84));
    EXPECT_EQ(resized, block);
    EXPECT_STREQ(static_cast<char*>(block), "kept");

    // Still tracked with its old size.
    Util::TStringAllocatorMemRelease(block, 22);
    EXPECT_EQ(m_liveBlocks.Added(), 0);
    EXPECT_EQ(EventsSoFar(), (std::vector<std::string>{"StringAllocate requested 22 granted 22",
                                                       "Resize requested 84 granted 0 failed",
                                                       "StringRelease requested 22 granted 22"}));
}

TEST_F(Allocator, ReleasesDoNotCountTowardsTheNthAllocation) {
    VemoStandIn::FailAllocation(3);
    std::vector<bool> succeeded;
    std::vector<bool> pending;
    for (int call = 0; call < 4; ++call) {
        unsigned long size = 22;
        void* block = Util::TStringAllocatorMemAllocate(size);
        succeeded.push_back(block != nullptr);
        Util::TStringAllocatorMemRelease(block, size);
        pending.push_back(VemoStandIn::IsAllocationFailurePending());
    }
    EXPECT_EQ(succeeded, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(pending, (std::vector<bool>{true, true, false, false}));
}

TEST_F(Allocator, ZeroTurnsAPendingFailureOff) {
    EXPECT_FALSE(VemoStandIn::IsAllocationFailurePending());
    VemoStandIn::FailAllocation(1);
    EXPECT_TRUE(VemoStandIn::IsAllocationFailurePending());
    VemoStandIn::FailAllocation(0);
    EXPECT_FALSE(VemoStandIn::IsAllocationFailurePending());
    void* block = Util::GetMemoryManager().Allocate(8);
    EXPECT_NE(block, nullptr);
    Util::GetMemoryManager().Free(block);
}

// ---- Event log -------------------------------------------------------------------

TEST_F(Allocator, TheEventLogRecordsEveryCallWithItsBlocks) {
    unsigned long size = 30;
    void* stringBlock = Util::TStringAllocatorMemAllocate(size);
    void* managerBlock = Util::GetMemoryManager().AllocateZeroed(12);
    void* resized = managerBlock;
    ASSERT_TRUE(Util::GetMemoryManager().Resize(resized, 48));
    Util::GetMemoryManager().Free(resized);
    Util::TStringAllocatorMemRelease(stringBlock, size);

    ASSERT_EQ(VemoStandIn::GetAllocatorEventCount(), 5);
    struct Expected {
        AllocatorEventKind kind;
        const void* block;
        const void* resultBlock;
        unsigned long requested;
        unsigned long granted;
    };
    const Expected expected[] = {
        {AllocatorEventKind::StringAllocate, stringBlock, stringBlock, 30, 30},
        {AllocatorEventKind::Allocate, managerBlock, managerBlock, 12, 12},
        {AllocatorEventKind::Resize, managerBlock, resized, 48, 48},
        {AllocatorEventKind::Free, resized, resized, 0, 48},
        {AllocatorEventKind::StringRelease, stringBlock, stringBlock, 30, 30},
    };
    for (long index = 0; index < 5; ++index) {
        SCOPED_TRACE(testing::Message() << "event " << index);
        AllocatorEvent event = VemoStandIn::GetAllocatorEvent(index);
        EXPECT_EQ(event.kind, expected[index].kind);
        EXPECT_EQ(event.block, expected[index].block);
        EXPECT_EQ(event.resultBlock, expected[index].resultBlock);
        EXPECT_EQ(event.requested, expected[index].requested);
        EXPECT_EQ(event.granted, expected[index].granted);
        EXPECT_FALSE(event.failed);
    }

    AllocatorEvent outOfRange = VemoStandIn::GetAllocatorEvent(5);
    EXPECT_EQ(outOfRange.block, nullptr);
    EXPECT_EQ(outOfRange.requested, 0u);
    VemoStandIn::ClearAllocatorEvents();
    EXPECT_EQ(VemoStandIn::GetAllocatorEventCount(), 0);
}

TEST_F(Allocator, TheEventLogKeepsTheLatest4096Calls) {
    for (unsigned long size = 1; size <= 5000; ++size) {
        void* block = Util::GetMemoryManager().Allocate(size);
        Util::GetMemoryManager().Free(block);
    }
    ASSERT_EQ(VemoStandIn::GetAllocatorEventCount(), 4096);
    // 10000 events; the oldest kept is number 5904 (from 0): the Allocate of 2953 bytes.
    AllocatorEvent oldest = VemoStandIn::GetAllocatorEvent(0);
    EXPECT_EQ(oldest.kind, AllocatorEventKind::Allocate);
    EXPECT_EQ(oldest.requested, 2953u);
    AllocatorEvent newest = VemoStandIn::GetAllocatorEvent(4095);
    EXPECT_EQ(newest.kind, AllocatorEventKind::Free);
    EXPECT_EQ(newest.granted, 5000u);
}

// String blocks are made on one thread and released on another in the
// unload; the tracker must stay whole.
TEST_F(Allocator, ManyThreadsCanAllocateAndReleaseAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> workers;
    for (int thread = 0; thread < kThreads; ++thread) {
        workers.emplace_back([] {
            for (int round = 0; round < kRounds; ++round) {
                unsigned long size = 22 + round % 50;
                void* block = Util::TStringAllocatorMemAllocate(size);
                void* resized = block;
                Util::GetMemoryManager().Resize(resized, size * 2);
                Util::TStringAllocatorMemRelease(resized, size * 2);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(m_liveBlocks.Added(), 0);
}

} // namespace
