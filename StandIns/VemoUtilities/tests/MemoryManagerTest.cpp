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

#include "TString.h"

#include "AllocationFailureSweep.h"
#include "AllocatorMisuseListener.h"
#include "VemoTestSupport.h"

namespace {

using VemoStandIn::AllocatorEvent;
using VemoStandIn::AllocatorEventKind;

// The names are indexed by the numeric value of the kind, so their order must match the
// enumeration; a value outside 0 to 4 gives "?". " moved" is added when the two addresses differ,
// as in "Resize requested 84 granted 84 moved". Addresses themselves are left out, which keeps the
// text the same from run to run.
std::string Describe(const AllocatorEvent& event) {
    const char* kinds[] = {"StringAllocate", "StringRelease", "Allocate", "Free", "Resize"};
    int kind = static_cast<int>(event.kind);
    return std::string(kind >= 0 && kind < 5 ? kinds[kind] : "?") + " requested " + std::to_string(event.requested) +
           " granted " + std::to_string(event.granted) + (event.failed ? " failed" : "") +
           (event.block == event.resultBlock ? "" : " moved");
}

// The log is read from index 0, its oldest entry, so the texts come out in the order of the calls.
std::vector<std::string> EventsSoFar() {
    std::vector<std::string> events;
    for (long index = 0; index < VemoStandIn::GetAllocatorEventCount(); ++index)
        events.push_back(Describe(VemoStandIn::GetAllocatorEvent(index)));
    return events;
}

// Members are built in the order they are declared, before the constructor's body runs: the
// defaults come first, then the count of live blocks starts, and the event log is emptied last.
// Each test therefore begins with an empty log and a count of zero added blocks.
class Allocator : public testing::Test {
protected:
    Allocator() { VemoStandIn::ClearAllocatorEvents(); }

    Testing::StandInDefaults m_defaults;
    Testing::LiveBlocks m_liveBlocks;
};

TEST_F(Allocator, StringBlocksAreGrantedInWholeStepsOfTheGranularity) {
    struct Case {
        unsigned long granularity;
        unsigned long requested;
        unsigned long granted;
    };
    // The grant is the request rounded up to a multiple of the granularity: 22 bytes in steps of 8
    // give 24, in steps of 16 give 32, and 32 in steps of 16 stays 32. A granularity of 0 grants
    // exactly what was asked, 23 for 23.
    const Case cases[] = {
        {1, 22, 22}, {1, 31, 31}, {2, 31, 32}, {8, 22, 24}, {16, 22, 32}, {16, 32, 32}, {0, 23, 23},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "granularity " << test.granularity << ", " << test.requested << " bytes");
        VemoStandIn::SetStringAllocatorGranularity(test.granularity);
        // The size goes in as the request and comes back as the grant, so it needs a variable of
        // its own. The release below must pass the granted size, not the requested one.
        unsigned long size = test.requested;
        void* block = Util::TStringAllocatorMemAllocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(size, test.granted);
        // Writing the whole grant, not just the request, lets a memory checker notice a block
        // shorter than promised.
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
    // Freeing null is allowed and must not change the count of live blocks.
    manager.Free(nullptr);
    EXPECT_EQ(m_liveBlocks.Added(), 0);
}

TEST_F(Allocator, AResizedStringBlockKeepsItsBytesAndGoesBackWithItsNewSize) {
    unsigned long size = 22;
    void* block = Util::TStringAllocatorMemAllocate(size);
    ASSERT_NE(block, nullptr);
    // These are 22 characters without a terminator, filling the block exactly, which is why they
    // are compared with memcmp and not as a string.
    std::memcpy(block, "0123456789012345678901", 22);

    // Resize overwrites the pointer it is given, so a copy is passed and the old address stays at
    // hand for the comparison.
    void* resized = block;
    Util::GetMemoryManager().Resize(resized, 84);
    ASSERT_NE(resized, nullptr);
    EXPECT_NE(resized, block) << "the stand-in moves every resized small block";
    EXPECT_EQ(std::memcmp(resized, "0123456789012345678901", 22), 0);
    EXPECT_EQ(m_liveBlocks.Added(), 1);

    // The string allocator takes the block back with the size from the resize, 84; the old 22
    // would count as a misuse.
    Util::TStringAllocatorMemRelease(resized, 84);
    EXPECT_EQ(m_liveBlocks.Added(), 0);
    EXPECT_EQ(EventsSoFar(), (std::vector<std::string>{"StringAllocate requested 22 granted 22",
                                                       "Resize requested 84 granted 84 moved",
                                                       "StringRelease requested 84 granted 84"}));
}

// Going from 16 bytes to 4 keeps "abcd"; nothing may be read past those four bytes any more.
TEST_F(Allocator, AShrunkManagerBlockKeepsItsFirstBytes) {
    char* block = static_cast<char*>(Util::GetMemoryManager().Allocate(16));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefghijklmnop", 16);
    void* resized = block;
    Util::GetMemoryManager().Resize(resized, 4);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(std::memcmp(resized, "abcd", 4), 0);
    Util::GetMemoryManager().Free(resized);
    EXPECT_EQ(m_liveBlocks.Added(), 0);
}

// ---- Resizes, small and large ------------------------------------------------

// Small blocks move on every resize; from 4 KB on the C runtime resizes them,
// in place when it can. Whichever way, the caller sees the same thing.
enum class Giver { StringAllocator, MemoryManager };

// Sizes are in bytes. The giver matters after the resize too, since a block must go back to the
// allocator that handed it out, whatever size it has by then.
struct ResizeCase {
    const char* name;
    Giver giver;
    unsigned long from;
    unsigned long to;
};

// The rows lie on both sides of 4 KB and cross it in both directions, so that blocks change from
// one way of resizing to the other: 4095 to 8192 goes up, 8212 to 100 comes down. The last row
// shrinks to 0 bytes and still expects a block, because a null pointer is how a resize reports
// failure.
const ResizeCase kResizeCases[] = {
    {"small, grown", Giver::StringAllocator, 22, 84},
    {"small, shrunk", Giver::MemoryManager, 84, 22},
    {"just below 4 KB, grown past it", Giver::StringAllocator, 4095, 8192},
    {"4 KB, grown by a step", Giver::StringAllocator, 4116, 8212},
    {"8 KB, grown by a step", Giver::MemoryManager, 8212, 12308},
    {"8 KB, shrunk below 4 KB", Giver::StringAllocator, 8212, 100},
    {"64 KB, grown to 1 MB", Giver::MemoryManager, 65536, 1 << 20},
    {"1 MB, grown by a step", Giver::StringAllocator, 1 << 20, (1 << 20) + 4096},
    {"1 MB, shrunk to 64 KB", Giver::MemoryManager, 1 << 20, 65536},
    {"8 KB, to nothing", Giver::StringAllocator, 8192, 0},
};

// The tests use the size they asked for when they resize and release, so a string block must be
// granted exactly that many bytes. This holds only while the granularity does not round the sizes
// in the table up. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value.
void* AllocateFrom(Giver giver, unsigned long size) {
    if (giver == Giver::MemoryManager)
        return Util::GetMemoryManager().Allocate(size);
    unsigned long granted = size;
    void* block = Util::TStringAllocatorMemAllocate(granted);
    EXPECT_EQ(granted, size);
    return block;
}

// The size must be the block's present one. Only the string allocator is told it; the memory
// manager's Free takes the address alone.
void ReleaseTo(Giver giver, void* block, unsigned long size) {
    if (giver == Giver::MemoryManager)
        Util::GetMemoryManager().Free(block);
    else
        Util::TStringAllocatorMemRelease(block, size);
}

// Bytes that differ from their neighbours and from the fresh-byte pattern.
unsigned char PatternByte(unsigned long offset) {
    // Neighbouring offsets differ by 7 or 8. Without the division the pattern would repeat every
    // 256 bytes; with it, offset 0 gives 1 while offset 256 gives 1792 + 1 + 1, which is 2 in a
    // byte. Data copied from the wrong 256-byte stretch is thus noticed.
    return static_cast<unsigned char>(offset * 7 + offset / 251 + 1);
}

// Every byte is written, including the last, so that a resize which drops the tail of the block is
// caught.
void FillWithPattern(void* block, unsigned long size) {
    unsigned char* bytes = static_cast<unsigned char*>(block);
    for (unsigned long offset = 0; offset < size; ++offset)
        bytes[offset] = PatternByte(offset);
}

// The first offset below `size` whose byte is not the pattern's, or `size`.
unsigned long FirstOffsetOffPattern(const void* block, unsigned long size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (unsigned long offset = 0; offset < size; ++offset)
        if (bytes[offset] != PatternByte(offset))
            return offset;
    return size;
}

TEST_F(Allocator, AResizedBlockKeepsItsBytesAndIsTrackedWhereItNowLies) {
    for (const ResizeCase& test : kResizeCases) {
        SCOPED_TRACE(test.name);
        void* block = AllocateFrom(test.giver, test.from);
        ASSERT_NE(block, nullptr);
        FillWithPattern(block, test.from);
        // The allocation has been logged by now; clearing it makes the resize event 0 and the only
        // one.
        VemoStandIn::ClearAllocatorEvents();

        void* resized = block;
        Util::GetMemoryManager().Resize(resized, test.to);
        ASSERT_NE(resized, nullptr);
        ASSERT_NE(resized, nullptr);
        // The smaller of the two sizes survives: 22 to 84 keeps 22 bytes, 84 to 22 keeps 22 as
        // well, and 8192 to 0 keeps none.
        unsigned long kept = test.from < test.to ? test.from : test.to;
        EXPECT_EQ(FirstOffsetOffPattern(resized, kept), kept);
        const unsigned char* bytes = static_cast<const unsigned char*>(resized);
        // Only a grown block has bytes past the kept ones; for a shrunk block the loop does not
        // run. Each new byte must carry the fresh-byte pattern, so code that relies on zeroed
        // memory after a resize would not get it.
        for (unsigned long offset = kept; offset < test.to; ++offset)
            ASSERT_EQ(bytes[offset], 0xCD) << "a fresh byte at " << offset;
        EXPECT_EQ(m_liveBlocks.Added(), 1);

        ASSERT_EQ(VemoStandIn::GetAllocatorEventCount(), 1);
        AllocatorEvent event = VemoStandIn::GetAllocatorEvent(0);
        EXPECT_EQ(event.kind, AllocatorEventKind::Resize);
        EXPECT_EQ(event.block, block);
        EXPECT_EQ(event.resultBlock, resized);
        EXPECT_EQ(event.requested, test.to);
        EXPECT_EQ(event.granted, test.to);
        EXPECT_FALSE(event.failed);

        // A large block may have been resized in place. Its old address is then the live one, and
        // releasing it here would free the block for real, so this check is for moved blocks only.
        if (resized != block) {
            // The old address is no longer handed out: nothing is freed there.
            Testing::ExpectedAllocatorMisuse misuse;
            ReleaseTo(test.giver, block, test.to);
            EXPECT_EQ(misuse.Count(), 1);
            EXPECT_EQ(m_liveBlocks.Added(), 1);
        }
        // Back to the giver it came from, with its new size; the test main's
        // listener fails the test on a misuse here.
        ReleaseTo(test.giver, resized, test.to);
        EXPECT_EQ(m_liveBlocks.Added(), 0);
    }
}

TEST_F(Allocator, AResizeMadeToFailLeavesAnyBlockAsItWas) {
    for (const ResizeCase& test : kResizeCases) {
        SCOPED_TRACE(test.name);
        void* block = AllocateFrom(test.giver, test.from);
        ASSERT_NE(block, nullptr);
        FillWithPattern(block, test.from);
        VemoStandIn::ClearAllocatorEvents();

        // The failure is set after the block was allocated, so that the resize is the first
        // allocation to be counted and the one that fails.
        VemoStandIn::FailAllocation(1);
        void* resized = block;
        Util::GetMemoryManager().Resize(resized, test.to);
        EXPECT_FALSE(VemoStandIn::IsAllocationFailurePending());
        // The caller's pointer turns null although the block lives on, so code that keeps no copy
        // of the address loses the block.
        EXPECT_EQ(resized, nullptr);
        EXPECT_EQ(FirstOffsetOffPattern(block, test.from), test.from);
        // The failed event shows a grant of 0 and no " moved", so both of its addresses are the
        // same.
        EXPECT_EQ(EventsSoFar(),
                  (std::vector<std::string>{"Resize requested " + std::to_string(test.to) + " granted 0 failed"}));

        // Still tracked with its old size.
        ReleaseTo(test.giver, block, test.from);
        EXPECT_EQ(m_liveBlocks.Added(), 0);
    }
}

// A long string grows by the memory manager's resizes, in 4 KB steps past
// 4 KB. Each of its allocations made to fail in turn leaves the string null
// and gives every block back; the round with none failing holds the text.
TEST_F(Allocator, ALongStringGrownThroughResizesThatFailInTurnLosesNoBlock) {
    // 16 characters times 1500 pieces make the 24 000 characters of the full text.
    const std::string piece = "0123456789abcdef";
    constexpr int kPieces = 1500; // 24 000 characters: the steps of 4 KB from 4 KB to 24 KB
    std::string expected;
    for (int count = 0; count < kPieces; ++count)
        expected += piece;

    // This program's shared empty block lives as long as the program does.
    ASSERT_NE(Util::TString<>::GetEmptyData(), nullptr);
    Testing::AllocationFailureSweep sweep;
    while (sweep.Next()) {
        SCOPED_TRACE(sweep.Describe());
        Util::TString<> text;
        // Appending stops at the first failure, so the string is examined in the state in which
        // that failure left it.
        bool appended = sweep.Run([&] {
            bool all = true;
            for (int count = 0; count < kPieces && all; ++count)
                all = text.Append(piece.c_str());
            return all;
        });
        if (sweep.Failed()) {
            EXPECT_FALSE(appended);
            EXPECT_TRUE(text.IsNull());
            continue;
        }
        ASSERT_TRUE(appended);
        EXPECT_EQ(std::string(text.GetData()), expected);
        EXPECT_EQ(text.GetLength(), static_cast<int>(expected.size()));
    }
    // The first block, then growth to 64, 128 ... 4096 and by 4 KB steps to 24 KB.
    EXPECT_GE(sweep.FailedRounds(), 12);
}

// Each misuse is counted once, described, and leaves the block alone: the
// proper release afterwards must still succeed (and, under the address
// sanitizer, must not be a double free).
TEST_F(Allocator, EachMisuseIsCountedAndFreesNothing) {
    // The action is a plain function pointer, so the lambdas in the table cannot capture anything.
    // Each one commits a single misuse and then gives back what it allocated. The problem is the
    // end of the expected message, starting at the size that was passed where there is one.
    struct Case {
        const char* name;
        void (*misuseThenCleanUp)();
        const char* problem;
    };
    // Being static, the array can be used by lambdas without captures. It is no allocator's block,
    // so it is never released.
    static char neverHandedOut[32];
    const Case cases[] = {
        {"string release of a block never handed out",
         [] { Util::TStringAllocatorMemRelease(neverHandedOut, sizeof neverHandedOut); },
         "32): the block was never handed out"},
        {"string release with a size the block does not have",
         [] {
             // The block has 24 bytes, so a release with 22 must be refused, and the one with 24
             // must then succeed.
             unsigned long size = 24;
             void* block = Util::TStringAllocatorMemAllocate(size);
             Util::TStringAllocatorMemRelease(block, 22);
             Util::TStringAllocatorMemRelease(block, 24);
         },
         "22): the block has 24 bytes"},
        {"string release with the size the block had before a resize",
         [] {
             // Resize has put the new address into the variable, so only the size is stale: the
             // tracker knows the block with 84 bytes and refuses 22.
             unsigned long size = 22;
             void* block = Util::TStringAllocatorMemAllocate(size);
             Util::GetMemoryManager().Resize(block, 84);
             EXPECT_NE(block, nullptr);
             Util::TStringAllocatorMemRelease(block, 22);
             Util::TStringAllocatorMemRelease(block, 84);
         },
         "22): the block has 84 bytes"},
        {"string release of a memory-manager block",
         [] {
             // The size of 30 is right here; what is wrong is the giver, and the message must say
             // so.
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
        {"memory-manager free of a block never handed out", [] { Util::GetMemoryManager().Free(neverHandedOut); },
         "): the block was never handed out"},
        {"string release twice",
         [] {
             // After the first release the block is no longer tracked, so the second is reported
             // much like that of an unknown address.
             unsigned long size = 22;
             void* block = Util::TStringAllocatorMemAllocate(size);
             Util::TStringAllocatorMemRelease(block, 22);
             Util::TStringAllocatorMemRelease(block, 22);
         },
         "22): the block was never handed out, or was released already"},
        {"resize of a block never handed out",
         [] {
             // A refused resize answers as a failed one does, by setting the caller's pointer to
             // null; the array itself is untouched.
             void* block = neverHandedOut;
             Util::GetMemoryManager().Resize(block, 64);
             EXPECT_EQ(block, nullptr) << "the resize did not tell its failure";
         },
         "64): the block was never handed out"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Both counters are made anew for each case, so every row is judged by itself. The
        // expected misuse must be in scope while the action runs, since otherwise the listener in
        // the test main would fail the test.
        Testing::ExpectedAllocatorMisuse misuse;
        Testing::LiveBlocks liveBlocks;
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
        // The scope covers the wrong release only; if the proper one after it were a misuse, the
        // listener would fail the test.
        Testing::ExpectedAllocatorMisuse misuse;
        Util::TStringAllocatorMemRelease(block, 22);
    }
    Util::TStringAllocatorMemRelease(block, 24);
    // For the refused release the log keeps both sizes: 22 as the caller's claim and 24 as what
    // the block really has.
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
             // On failure there is nothing to release, and the size must still be the 40 that was
             // asked for, so that a caller does not take it for a grant.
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
             // In the round that fails this frees null, which is allowed, so the success and
             // failure paths need no branch.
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
        // With the second allocation set to fail, the four calls give success, failure, success,
        // success. There is one call more than the highest number tried, so that even a failure on
        // the third is seen to happen once and not to stay on.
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
    // Five bytes take in the terminator, which the string comparison below relies on.
    std::memcpy(block, "kept", 5);

    VemoStandIn::FailAllocation(1);
    void* resized = block;
    Util::GetMemoryManager().Resize(resized, 84);
    EXPECT_EQ(resized, nullptr);
    EXPECT_STREQ(static_cast<char*>(block), "kept");

    // Still tracked with its old size.
    Util::TStringAllocatorMemRelease(block, 22);
    EXPECT_EQ(m_liveBlocks.Added(), 0);
    EXPECT_EQ(EventsSoFar(), (std::vector<std::string>{"StringAllocate requested 22 granted 22",
                                                       "Resize requested 84 granted 0 failed",
                                                       "StringRelease requested 22 granted 22"}));
}

TEST_F(Allocator, ReleasesDoNotCountTowardsTheNthAllocation) {
    // Allocations and releases take turns here. If releases counted, the third call would be the
    // second allocation, and the failure would come one round early.
    VemoStandIn::FailAllocation(3);
    std::vector<bool> succeeded;
    std::vector<bool> pending;
    for (int call = 0; call < 4; ++call) {
        unsigned long size = 22;
        void* block = Util::TStringAllocatorMemAllocate(size);
        succeeded.push_back(block != nullptr);
        // In the third round the block is null; releasing null is accepted and does not disturb
        // the countdown.
        Util::TStringAllocatorMemRelease(block, size);
        // The failure stays pending through two rounds and is spent by the third allocation, so
        // the fourth succeeds.
        pending.push_back(VemoStandIn::IsAllocationFailurePending());
    }
    EXPECT_EQ(succeeded, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(pending, (std::vector<bool>{true, true, false, false}));
}

TEST_F(Allocator, ZeroTurnsAPendingFailureOff) {
    EXPECT_FALSE(VemoStandIn::IsAllocationFailurePending());
    VemoStandIn::FailAllocation(1);
    EXPECT_TRUE(VemoStandIn::IsAllocationFailurePending());
    // This disarms the failure before any allocation uses it up, so the allocation below must
    // succeed.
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
    // The old address stays in managerBlock, because the expected Resize event names both the old
    // and the new one.
    void* resized = managerBlock;
    Util::GetMemoryManager().Resize(resized, 48);
    ASSERT_NE(resized, nullptr);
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
    // A zeroed allocation is logged as a plain Allocate. Free is told no size, so it shows 0
    // requested and, as granted, the 48 bytes the block had after its resize. The addresses of
    // released blocks are only compared here, not read through.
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

    // Five events have the indexes 0 to 4, so 5 is the first one past the end; it must read as an
    // empty event.
    AllocatorEvent outOfRange = VemoStandIn::GetAllocatorEvent(5);
    EXPECT_EQ(outOfRange.block, nullptr);
    EXPECT_EQ(outOfRange.requested, 0u);
    VemoStandIn::ClearAllocatorEvents();
    EXPECT_EQ(VemoStandIn::GetAllocatorEventCount(), 0);
}

TEST_F(Allocator, TheEventLogKeepsTheLatest4096Calls) {
    // Each round logs an Allocate and then a Free, so event 2k is the Allocate of k + 1 bytes.
    // Event 5904 has k = 2952, hence 2953 bytes.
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
    // A Free is told no size, so the last block is recognised by its granted 5000 bytes.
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
                // Sizes run from 22 to 71 and are doubled by the resize. The same doubled value
                // goes to the resize and to the release, which have to agree or the release would
                // be a misuse.
                unsigned long size = 22 + round % 50;
                void* block = Util::TStringAllocatorMemAllocate(size);
                void* resized = block;
                Util::GetMemoryManager().Resize(resized, size * 2);
                EXPECT_NE(resized, nullptr);
                Util::TStringAllocatorMemRelease(resized, size * 2);
            }
        });
    }
    // All workers must have finished before the count is taken, or blocks still in use would be
    // counted as lost.
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(m_liveBlocks.Added(), 0);
}

} // namespace
