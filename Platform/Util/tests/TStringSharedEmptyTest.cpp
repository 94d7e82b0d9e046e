// TStringSharedEmptyTest.cpp - the shared empty string.
#include "TStringTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace TStringTesting;

TEST_F(TStringTest, EmptyStringsShareTheEmptyBlockWithoutCountingIt) {
    {
        String byDefault;
        String fromNull(nullptr);
        String fromEmpty("");
        String copy(fromEmpty);
        String assigned("abc");
        assigned = byDefault;
        String emptied("xyz");
        emptied.Empty();
        const String* strings[] = {&byDefault, &fromNull, &fromEmpty, &copy, &assigned, &emptied};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("string " + std::to_string(i));
            ExpectSharedEmpty(*strings[i]);
        }
        EXPECT_EQ(TakeTrace(), "allocate 24, release 24, allocate 24, release 24");
    }
    // Releasing them all did not touch it either.
    ExpectSharedEmpty(String());
    EXPECT_EQ(TakeTrace(), "");
}

// A module that has not made its empty block yet: a string type of its own
// has an empty block of its own.
struct FirstUseAllocator : Allocator {};
using FirstUseString = Util::TString<char, FirstUseAllocator>;

TEST_F(TStringTest, EmptyBlockThatCannotBeMadeLeavesNullStringsUntilItCan) {
    VemoStandIn::FailAllocation(1);
    FirstUseString failed;
    EXPECT_TRUE(failed.IsNull());
    EXPECT_EQ(failed.GetLength(), 0);
    EXPECT_EQ(failed.Find("", 0, Util::CaseSensitive), -1);
    EXPECT_EQ(TakeTrace(), "allocate 22 failed");

    // The next write makes the empty block on its way to a block of its own.
    EXPECT_TRUE(failed.Append("abc"));
    ExpectLifetimeBlock();
    EXPECT_EQ(TakeTrace(), "allocate 22, allocate 24");
    EXPECT_STREQ(failed.GetData(), "abc");
    Block empty(FirstUseString::GetEmptyData());
    EXPECT_NE(FirstUseString::GetEmptyData(), String::GetEmptyData());
    EXPECT_EQ(empty.FirstWord(), 0x14090001u) << Hex(empty.FirstWord());
    EXPECT_EQ(empty.StoredLength(), 1u);
    EXPECT_EQ(empty.AllocSize(), 22u);
    EXPECT_EQ(empty.Guard(), kGuard) << Hex(empty.Guard());
    EXPECT_EQ(empty.TrailingGuard(), kGuard) << Hex(empty.TrailingGuard());
}

} // namespace
