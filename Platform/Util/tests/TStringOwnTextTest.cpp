// TStringOwnTextTest.cpp - texts from the string's own block.
#include "TStringTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace TStringTesting;

// A source inside the string's own block can be moved or overwritten by the write itself. After a
// resize the old pointer no longer holds, so the characters have to be taken from the same offset
// in the new block; in place, source and target may overlap.
TEST_F(TStringTest, OwnCharactersAreCopiedWhetherOrNotTheBlockMoves) {
    struct Case {
        const char* name;
        Start start;
        bool (*write)(String&);
        Outcome outcome;
    };
    // "abcdef" and its NUL take 7 bytes, rounded to 8, in a 28-byte block. Appending from offset 2
    // needs 6 + 4 + 1 = 11, which rounds to 32 and gives "resize 52"; assigning from there needs 5
    // and stays in place.
    const Case cases[] = {
        {"Append own tail, block moves",
         Start::SoleOwner,
         [](String& s) { return s.Append(s.GetData() + 2); },
         {"abcdefcdef", false, "resize 52"}},
        {"Append itself, block moves",
         Start::SoleOwner,
         [](String& s) { return s.Append(s.GetData()); },
         {"abcdefabcdef", false, "resize 52"}},
        {"Append itself, room enough",
         Start::Roomy,
         [](String& s) { return s.Append(s.GetData()); },
         {"abcdefabcdef", false, ""}},
        {"Append own tail, shared",
         Start::Shared,
         [](String& s) { return s.Append(s.GetData() + 2); },
         {"abcdefcdef", false, "allocate 52"}},
        {"Assign own tail, in place",
         Start::SoleOwner,
         [](String& s) { return s.Assign(s.GetData() + 2); },
         {"cdef", false, ""}},
        {"Assign own tail, shared",
         Start::Shared,
         [](String& s) { return s.Assign(s.GetData() + 2); },
         {"cdef", false, "allocate 26"}},
        {"Assign itself", Start::SoleOwner, [](String& s) { return s.Assign(s.GetData()); }, {"abcdef", false, ""}},
        {"AssignCount own head, in place",
         Start::SoleOwner,
         [](String& s) { return s.AssignCount(s.GetData(), 3); },
         {"abc", false, ""}},
        {"AssignCount own head, block moves",
         Start::SoleOwner,
         [](String& s) { return s.AssignCount(s.GetData(), 10); },
         {"abcdef", false, "resize 52"}},
        {"AssignCount own middle, in place",
         Start::SoleOwner,
         [](String& s) { return s.AssignCount(s.GetData() + 1, 3); },
         {"bcd", false, ""}},
        {"AssignCount own tail, block moves",
         Start::SoleOwner,
         [](String& s) { return s.AssignCount(s.GetData() + 1, 10); },
         {"bcdef", false, "resize 52"}},
        {"AssignCount own tail, shared",
         Start::Shared,
         [](String& s) { return s.AssignCount(s.GetData() + 1, 3); },
         {"bcd", false, "allocate 24"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String string;
        String other;
        // `other` becomes a second sharer for Start::Shared; for the other starts in this table it
        // stays empty.
        Prepare(c.start, "abcdef", string, other);
        EXPECT_TRUE(c.write(string));
        // For a shared start this also checks that `other` still reads "abcdef" with a count of 1,
        // so nothing was written through the common block.
        ExpectOutcome(string, other, c.start, "abcdef", c.outcome);
    }
}

} // namespace
