// TStringBlockOperationsTest.cpp - the string's block operations, byte for
// byte: fresh blocks, their sizes, clones, growth in place and references.
#include "TStringTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace TStringTesting;

// Pins the exact sizes and header bytes of string blocks by comparing them, and the recorded
// allocator calls, with literal expectations. Apart from the first test, which goes through
// String, the tests call the allocator's static functions directly, so they must release by hand
// what they make. TakeTrace hands over the calls recorded so far and starts afresh, so it is also
// called merely to drop the setup's calls before the step under test. Blocks with an unusual size,
// count or flags come from MakeForeignBlock, since AllocateData gives only refCount 1 and flags
// 0x01.
TEST_F(TStringTest, FreshBlocksAreJustLargeEnoughAndReadAsGranted) {
    struct Case {
        const char* text;
        unsigned long granularity;
        const char* trace;
        std::uint32_t allocSize;
    };
    // The constructor asks for the text and its NUL: "abc" needs 4 characters, (4 + 21) & ~1 = 24
    // bytes. Where the granularity grants more, as in 24=32, allocSize must hold 32, because both
    // the trailing guard's place and the size given back are derived from it.
    const Case cases[] = {
        {"a", 1, "allocate 22", 22},         {"ab", 1, "allocate 24", 24},           {"abc", 1, "allocate 24", 24},
        {"123456789", 1, "allocate 30", 30}, {"abc", 5, "allocate 24=25", 25}, // trailing guard at 21, unaligned
        {"abc", 16, "allocate 24=32", 32},   {"123456789", 7, "allocate 30=35", 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " granularity " + std::to_string(c.granularity));
        VemoStandIn::SetStringAllocatorGranularity(c.granularity);
        // Declared outside the inner scope so that the address outlives the string, whose
        // destructor must run before the release can be checked.
        const void* start = nullptr;
        {
            String string(c.text);
            EXPECT_EQ(TakeTrace(), c.trace);
            Block block(string);
            start = block.Start();
            // The first four header bytes read as one little-endian word: refCount 0x0001, flags
            // 0x01, overhead 0x14, which is 20.
            EXPECT_EQ(block.FirstWord(), 0x14010001u) << Hex(block.FirstWord());
            EXPECT_EQ(block.AllocSize(), c.allocSize);
            ExpectPrivateBlock(string, c.text, 1);
        }
        // The last sharer gives the block back with the size it was granted.
        ASSERT_EQ(VemoStandIn::GetAllocatorEventCount(), 1);
        // Read before TakeTrace below, which clears the recorded events.
        AllocatorEvent release = VemoStandIn::GetAllocatorEvent(0);
        EXPECT_EQ(release.block, start);
        EXPECT_EQ(TakeTrace(), "release " + std::to_string(c.allocSize));
    }
}

// The size is (max(n, 1) + 21) & ~1, which is 20 + n rounded up to even. So 0 counts as 1, and n =
// 1 and n = 2 both give 22, while n = 3 gives 24. No capacity rounding happens here; that is kept
// for clones and growth.
TEST_F(TStringTest, AllocateDataAsksForTwentyPlusCharactersRoundedToEven) {
    struct Case {
        std::uint32_t n;
        const char* trace;
    };
    const Case cases[] = {
        {0, "allocate 22, release 22"},  {1, "allocate 22, release 22"},  {2, "allocate 22, release 22"},
        {3, "allocate 24, release 24"},  {10, "allocate 30, release 30"}, {11, "allocate 32, release 32"},
        {41, "allocate 62, release 62"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n));
        char* data = Allocator::AllocateData(c.n);
        ASSERT_NE(data, nullptr);
        Block block(data);
        EXPECT_EQ(block.FirstWord(), 0x14010001u) << Hex(block.FirstWord());
        // Still 0 rather than 1: the caller has to write the text and its length, and GetLength
        // reads 0 as empty until then.
        EXPECT_EQ(block.StoredLength(), 0u);
        EXPECT_EQ(block.Guard(), kGuard) << Hex(block.Guard());
        EXPECT_EQ(block.TrailingGuard(), kGuard) << Hex(block.TrailingGuard());
        Allocator::ReleaseData(data);
        EXPECT_EQ(TakeTrace(), c.trace);
    }
}

// Covers both sides of each kind of step. 4096 is still answered by the doubling loop, but above
// it the formula is (n & ~4095) + 4096: 8191 gives 4096 + 4096 = 8192, while 8192 gives 8192 +
// 4096 = 12288.
TEST_F(TStringTest, RoundCapacityStepsByPowersOfTwoThenBy4096) {
    struct Case {
        std::uint32_t n;
        std::uint32_t capacity;
    };
    const Case cases[] = {
        {0, 32},      {1, 32},      {32, 32},     {33, 64},     {64, 64},      {65, 128},     {2048, 2048},
        {2049, 4096}, {4096, 4096}, {4097, 8192}, {8191, 8192}, {8192, 12288}, {8193, 12288}, {12288, 16384},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Allocator::RoundCapacity(c.n), c.capacity) << "n " << c.n;
}

TEST_F(TStringTest, CloneDataCopiesIntoABlockNeverSmallerThanTheOriginal) {
    struct Case {
        const char* name;
        std::uint32_t sourceSize;
        std::uint8_t sourceFlags;
        std::uint32_t n;
        const char* trace;
        std::uint8_t cloneFlags;
    };
    // The clone's size is the larger of RoundCapacity(n) + 20 and the original's allocSize. For n
    // = 4 that is 32 + 20 = 52, for n = 100 it is 128 + 20 = 148, and a 200-byte original
    // outweighs 52. In the last case 0x49 loses only bit 0x08 and becomes 0x41; a clone that kept
    // the bit would never be counted or freed.
    const Case cases[] = {
        {"capacity rounded up", 24, 0x01, 4, "allocate 52", 0x01},
        {"room for n", 24, 0x01, 100, "allocate 148", 0x01},
        {"as large as the original", 200, 0x01, 4, "allocate 200", 0x01},
        {"other flag bits carried, shared empty bit cleared", 24, 0x49, 4, "allocate 52", 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char* source = MakeForeignBlock("abc", c.sourceSize, 3, c.sourceFlags);
        ASSERT_NE(source, nullptr);
        TakeTrace();
        char* clone = Allocator::CloneData(source, c.n);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(TakeTrace(), c.trace);
        Block block(clone);
        EXPECT_STREQ(clone, "abc");
        EXPECT_EQ(block.RefCount(), 1);
        EXPECT_EQ(block.Flags(), c.cloneFlags) << Hex(block.Flags());
        EXPECT_EQ(block.StoredLength(), 4u);
        EXPECT_EQ(block.Guard(), kGuard) << Hex(block.Guard());
        EXPECT_EQ(block.TrailingGuard(), kGuard) << Hex(block.TrailingGuard());
        // CloneData does not let go of the caller's reference, so the count stays 3; PrepareBuffer
        // drops it only once the clone exists.
        Block original(source);
        EXPECT_EQ(original.RefCount(), 3) << "the original is not touched";
        EXPECT_EQ(original.Flags(), c.sourceFlags);
        Allocator::ReleaseData(clone);
        ReleaseForeignBlock(source);
    }
    TakeTrace();
    EXPECT_EQ(Allocator::CloneData(nullptr, 4), nullptr);
    EXPECT_EQ(TakeTrace(), "");
}

// A 22-byte block holds 2 characters, so n = 2 needs no call at all and n = 3 already resizes to
// 32 + 20 = 52. The release that follows must name the new size, which shows that allocSize was
// updated along with the block.
TEST_F(TStringTest, GrowInPlaceResizesToOverheadPlusRoundedCapacity) {
    struct Case {
        std::uint32_t n;
        const char* trace; // of the growth, then of the release
    };
    const Case cases[] = {
        {2, "release 22"}, // fits in the 22-byte block
        {3, "resize 52, release 52"},
        {32, "resize 52, release 52"},
        {33, "resize 84, release 84"},
        {41, "resize 84, release 84"},
        {4096, "resize 4116, release 4116"},
        {4097, "resize 8212, release 8212"},
        {8192, "resize 12308, release 12308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n));
        char* data = Allocator::AllocateData(2);
        ASSERT_NE(data, nullptr);
        // AllocateData leaves the characters unset and storedLength 0, so both are filled in here
        // to show that they survive the move.
        std::memcpy(data, "a", 2);
        Util::TStringHeader::Of(data)->storedLength = 2;
        TakeTrace();
        ASSERT_TRUE(Allocator::GrowInPlace(data, c.n));
        // Built only after the growth, since the resize may move the block and GrowInPlace then
        // changes data to follow it.
        Block block(data);
        EXPECT_STREQ(data, "a");
        EXPECT_EQ(block.FirstWord(), 0x14010001u) << Hex(block.FirstWord());
        EXPECT_EQ(block.StoredLength(), 2u);
        EXPECT_GE(block.AllocSize() - 20, c.n);
        EXPECT_EQ(block.Guard(), kGuard) << Hex(block.Guard());
        EXPECT_EQ(block.TrailingGuard(), kGuard) << Hex(block.TrailingGuard());
        Allocator::ReleaseData(data);
        EXPECT_EQ(TakeTrace(), c.trace);
    }
}

TEST_F(TStringTest, GrowInPlaceThatTheMemoryManagerRefusesKeepsTheBlock) {
    char* data = Allocator::AllocateData(2);
    ASSERT_NE(data, nullptr);
    char* before = data;
    // Armed after the block is made, so that the resize is the allocation that fails.
    VemoStandIn::FailAllocation(1);
    EXPECT_FALSE(Allocator::GrowInPlace(data, 41));
    // The pointer must stay valid on failure: PrepareBuffer's failure path still has to release
    // the old block through it.
    EXPECT_EQ(data, before);
    EXPECT_EQ(Block(data).AllocSize(), 22u);
    Allocator::ReleaseData(data);
    EXPECT_EQ(TakeTrace(), "allocate 22, resize 84 failed, release 22");
}

TEST_F(TStringTest, DropReferenceCountsDownAndLeavesSharedEmptyBlocksAlone) {
    char* counted = MakeForeignBlock("abc", 24, 3, 0x01);
    char* empty = MakeForeignBlock("", 22, 1, 0x09);
    ASSERT_NE(counted, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Allocator::DropReference(counted), 2);
    EXPECT_EQ(Block(counted).RefCount(), 2);
    // Here 0 does not mean that the last sharer has gone. The count stays 1 and the block must not
    // be freed on the strength of this answer.
    EXPECT_EQ(Allocator::DropReference(empty), 0);
    EXPECT_EQ(Block(empty).RefCount(), 1);
    EXPECT_EQ(Allocator::DropReference(nullptr), 0);
    ReleaseForeignBlock(counted);
    ReleaseForeignBlock(empty);
}

} // namespace
