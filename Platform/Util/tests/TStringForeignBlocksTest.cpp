// TStringForeignBlocksTest.cpp - blocks that other modules made.
#include "TStringTesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace TStringTesting;

TEST_F(TStringTest, ForeignBlockOfOddSizeGrowsAndGoesBackWithItsNewSize) {
    // 27 bytes: the trailing guard stands at 23, off any word boundary; bit
    // 0x40 is the maker's own and is carried along.
    ForeignString foreign{MakeForeignBlock("abcdef", 27, 1, 0x41)};
    ASSERT_NE(foreign.data, nullptr);
    String& string = foreign.AsString();
    TakeTrace();
    EXPECT_TRUE(string.Append("gh"));
    EXPECT_EQ(TakeTrace(), "resize 52");
    ExpectPrivateBlock(string, "abcdefgh", 1);
    EXPECT_EQ(Block(string).Flags(), 0x41) << Hex(Block(string).Flags());
    EXPECT_EQ(Block(string).AllocSize(), 52u);
    string.Empty();
    EXPECT_EQ(TakeTrace(), "release 52");
}

TEST_F(TStringTest, ForeignBlockSharedByTheHostIsCopiedBeforeAnyWrite) {
    // The host holds this block twice; we add and drop references only.
    ForeignString foreign{MakeForeignBlock("host", 200, 2, 0x41)};
    ASSERT_NE(foreign.data, nullptr);
    TakeTrace();
    {
        String copy(foreign.AsString());
        EXPECT_EQ(Block(foreign.data).RefCount(), 3);
        EXPECT_TRUE(copy.Append("!"));
        EXPECT_EQ(TakeTrace(), "allocate 200");
        ExpectPrivateBlock(copy, "host!", 1);
        EXPECT_EQ(Block(copy).Flags(), 0x41) << Hex(Block(copy).Flags());
        EXPECT_EQ(Block(foreign.data).RefCount(), 2);
        EXPECT_STREQ(foreign.data, "host");
    }
    {
        // Writing through the host's own object: the host's other string keeps the text.
        char* hostBlock = foreign.data;
        EXPECT_TRUE(foreign.AsString().Assign("mine"));
        EXPECT_EQ(TakeTrace(), "release 200, allocate 26");
        EXPECT_EQ(Block(hostBlock).RefCount(), 1);
        EXPECT_STREQ(hostBlock, "host");
        ExpectPrivateBlock(foreign.AsString(), "mine", 1);
        foreign.AsString().Empty();
        ReleaseForeignBlock(hostBlock);
    }
    EXPECT_EQ(TakeTrace(), "release 26, release 200");
}

TEST_F(TStringTest, ForeignSharedEmptyBlockIsToldByItsFlagAlone) {
    // Another module's empty block, at another address, with a count that
    // must never change.
    char* emptyBlock = MakeForeignBlock("", 22, 7, 0x09);
    ASSERT_NE(emptyBlock, nullptr);
    ASSERT_NE(emptyBlock, String::GetEmptyData());
    TakeTrace();

    struct Case {
        const char* name;
        bool (*use)(String& foreign);
        const char* text;
    };
    const Case cases[] = {
        {"copied and released",
         [](String& s) {
             String copy(s);
             return copy.GetData() == s.GetData();
         },
         ""},
        {"assigned",
         [](String& s) {
             String other("x");
             other = s;
             return other.GetData() == s.GetData();
         },
         ""},
        {"appended to", [](String& s) { return s.Append("abc"); }, "abc"},
        {"assigned to", [](String& s) { return s.Assign("abc"); }, "abc"},
        {"emptied by count", [](String& s) { return s.AssignCount(nullptr, 0); }, ""},
        {"assigned by count", [](String& s) { return s.AssignCount("abc", 2); }, "ab"},
        {"emptied",
         [](String& s) {
             s.Empty();
             return s.GetData() == String::GetEmptyData();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForeignString foreign{emptyBlock};
        EXPECT_TRUE(c.use(foreign.AsString()));
        EXPECT_STREQ(foreign.AsString().GetData(), c.text);
        EXPECT_EQ(foreign.AsString().GetLength(), static_cast<int>(std::strlen(c.text)));
        if (foreign.data != emptyBlock && foreign.data != String::GetEmptyData())
            ExpectPrivateBlock(foreign.AsString(), c.text, 1);
        foreign.AsString().Empty();
        Block block(emptyBlock);
        EXPECT_EQ(block.FirstWord(), 0x14090007u) << "never counted nor written: " << Hex(block.FirstWord());
        EXPECT_STREQ(emptyBlock, "");
    }
    // Fresh blocks for the three writes, each released; the foreign block never.
    EXPECT_EQ(TakeTrace(), "allocate 22, release 22, allocate 24, release 24, allocate 24, release 24, allocate 24, "
                           "release 24");
    ReleaseForeignBlock(emptyBlock);
}

} // namespace
