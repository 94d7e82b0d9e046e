// TStringCopyOnWriteTest.cpp - copy on write: strings that share a block.
#include "TStringTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace TStringTesting;

// Checks that strings share one block until a write, and that a write through either sharer leaves
// the other's text and block alone. The table of writes runs against a fresh pair each time, once
// through the copy and once through the original, as neither has a special standing. The later
// tests cover assignment between strings and the limit of the 16-bit count, where a new sharer
// gets a clone instead of a reference.
struct WriteCase {
    const char* name;
    bool (*write)(String&);
    const char* expected;
};

const WriteCase kWrites[] = {
    {"Append", [](String& s) { return s.Append("+"); }, "abc+"},
    {"Assign", [](String& s) { return s.Assign("xyz"); }, "xyz"},
    {"AssignCount", [](String& s) { return s.AssignCount("wxyz", 2); }, "wx"},
    {"AssignCount of nothing", [](String& s) { return s.AssignCount(nullptr, 0); }, ""},
    {"Format", [](String& s) { return s.Format("<%s>", "q"); }, "<q>"},
    {"Empty",
     [](String& s) {
         s.Empty();
         return true;
     },
     ""},
};

TEST_F(TStringTest, WritingThroughOneSharerLeavesTheOtherAsItWas) {
    for (const WriteCase& c : kWrites) {
        for (bool writeCopy : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (writeCopy ? " on the copy" : " on the original"));
            String original("abc");
            String copy(original);
            ASSERT_EQ(copy.GetData(), original.GetData());
            ASSERT_EQ(Block(original).RefCount(), 2);

            String& written = writeCopy ? copy : original;
            const String& other = writeCopy ? original : copy;
            EXPECT_TRUE(c.write(written));
            // The count back at 1 shows that the writer dropped its reference, whether it took a
            // clone (Append) or a fresh block (Assign).
            ExpectPrivateBlock(other, "abc", 1);
            EXPECT_NE(written.GetData(), other.GetData());
            EXPECT_STREQ(written.GetData(), c.expected);
            // Only Empty ends on the shared empty block. AssignCount of nothing also yields "",
            // but in a private block, because the shared "abc" is replaced through PrepareBuffer.
            if (written.GetData() != String::GetEmptyData())
                ExpectPrivateBlock(written, c.expected, 1);
        }
    }
}

TEST_F(TStringTest, CopyAssignmentSharesAndReleasesTheOldBlock) {
    String source("xyz");
    String target("abc");
    TakeTrace();
    target = source;
    // Sharing allocates nothing; the one call is the release of the 24-byte block of "abc", whose
    // last owner was target.
    EXPECT_EQ(TakeTrace(), "release 24");
    EXPECT_EQ(target.GetData(), source.GetData());
    ExpectPrivateBlock(source, "xyz", 2);

    // Strings that already share change nothing, nor does assigning to oneself.
    target = source;
    const String& self = target;
    target = self;
    ExpectPrivateBlock(source, "xyz", 2);
    EXPECT_EQ(TakeTrace(), "");
}

TEST_F(TStringTest, CopyOfABlockThatIsFullySharedTakesAClone) {
    String original("abc");
    std::vector<String> sharers;
    // Without room reserved, a growing vector would copy its strings while the old ones still
    // count, and could reach the sharer limit early.
    sharers.reserve(65534);
    for (int i = 0; i < 65534; ++i)
        sharers.push_back(original);
    // The original and 65534 copies make 65535, or 0xFFFF, the most that refCount can hold.
    ASSERT_EQ(Block(original).RefCount(), 65535);
    TakeTrace();

    String copy(original);
    // A clone gets a rounded capacity, so 4 characters take 32 + 20 = 52 bytes instead of the 24
    // of the original.
    EXPECT_EQ(TakeTrace(), "allocate 52");
    EXPECT_NE(copy.GetData(), original.GetData());
    ExpectPrivateBlock(copy, "abc", 1);

    String assigned("xyz");
    TakeTrace();
    assigned = original;
    // The order matters: assignment lets go of "xyz" before it asks for the clone, so a failed
    // clone cannot bring the old text back and leaves null.
    EXPECT_EQ(TakeTrace(), "release 24, allocate 52");
    ExpectPrivateBlock(assigned, "abc", 1);

    // A clone that cannot be made leaves the new sharer null.
    Testing::AllocationFailureSweep copySweep;
    while (copySweep.Next()) {
        SCOPED_TRACE("copy, " + copySweep.Describe());
        String failed = copySweep.Run([&] { return String(original); });
        if (copySweep.Failed())
            ExpectNull(failed);
        else
            ExpectPrivateBlock(failed, "abc", 1);
        EXPECT_EQ(Block(original).RefCount(), 65535) << "the count never wraps";
    }
    // Copying makes a single allocation, the clone, so exactly one round can fail.
    EXPECT_EQ(copySweep.FailedRounds(), 1);
    Testing::AllocationFailureSweep assignmentSweep;
    while (assignmentSweep.Next()) {
        SCOPED_TRACE("assignment, " + assignmentSweep.Describe());
        // Made anew in each round and outside Run, so that its own allocation is not among those
        // made to fail.
        String failed("xyz");
        assignmentSweep.Run([&] { failed = original; });
        if (assignmentSweep.Failed())
            ExpectNull(failed);
        else
            ExpectPrivateBlock(failed, "abc", 1);
        EXPECT_EQ(Block(original).RefCount(), 65535) << "the count never wraps";
    }
    EXPECT_EQ(assignmentSweep.FailedRounds(), 1);
}

} // namespace
