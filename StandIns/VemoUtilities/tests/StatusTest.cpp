// StatusTest.cpp - statuses: codes, messages, attributes, deep copies.
#include "Status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Util::Status;

// The attributes of a status as one text, in order: name=number or name="text".
std::string AttributesOf(const Status& status) {
    // Text is put in quotes and numbers are not, so a 2 and a "2" differ in the comparisons. The
    // type is checked first because a number attribute has a null text, which must not be appended
    // to a string.
    std::string text;
    for (int index = 0; index < status.GetAttributeCount(); ++index) {
        if (!text.empty())
            text += " ";
        text += status.GetAttributeName(index);
        if (status.GetAttributeType(index) == Status::AttributeText)
            text += std::string("=\"") + status.GetAttributeText(index) + "\"";
        else
            text += "=" + std::to_string(status.GetAttributeNumber(index));
    }
    return text;
}

TEST(Status, KeepsItsCodeAndMessage) {
    Status status(-14301, "Unload failed");
    EXPECT_EQ(status.GetCode(), -14301);
    EXPECT_STREQ(status.GetMessageText(), "Unload failed");
    EXPECT_EQ(status.GetAttributeCount(), 0);

    // A null message is allowed and reads back as an empty text, so callers need no null check.
    Status noMessage(-1, nullptr);
    EXPECT_STREQ(noMessage.GetMessageText(), "");
}

TEST(Status, SucceededIsCodeZeroWithNothingAttached) {
    const Status& succeeded = Status::GetSucceeded();
    EXPECT_EQ(succeeded.GetCode(), 0);
    EXPECT_STREQ(succeeded.GetMessageText(), "");
    EXPECT_EQ(succeeded.GetAttributeCount(), 0);
    // The addresses are compared, not the contents: two calls must give the very same object.
    EXPECT_EQ(&Status::GetSucceeded(), &succeeded) << "not one process-wide status";
}

TEST(Status, AttributesKeepTheirTypeAndTheOrderOfFirstSetting) {
    Status status(-6082, "Rename failed");
    // The casts choose between the number and the text overload. The value is the lowest a 16-bit
    // short can hold, so a lost sign would show.
    status.SetAttribute("DMExtendedError", static_cast<short>(-32768));
    status.SetAttribute("KarvelExtendedErrorString", "Database server not found");
    // A null text is not dropped: the attribute exists, is of the text type and reads as "".
    status.SetAttribute("Empty", static_cast<const char*>(nullptr));

    EXPECT_EQ(AttributesOf(status), "DMExtendedError=-32768 KarvelExtendedErrorString=\"Database server not found\" "
                                    "Empty=\"\"");
    EXPECT_EQ(status.GetAttributeType(0), Status::AttributeNumber);
    EXPECT_EQ(status.GetAttributeText(0), nullptr) << "a number attribute has no text";
    EXPECT_EQ(status.GetAttributeType(1), Status::AttributeText);
    EXPECT_EQ(status.GetAttributeNumber(1), 0) << "a text attribute has no number";
    // The result is the attribute's index, counted from 0 in the order of first setting, or -1 if
    // no name matches.
    EXPECT_EQ(status.FindAttribute("KarvelExtendedErrorString"), 1);
    EXPECT_EQ(status.FindAttribute("karvelextendederrorstring"), -1) << "names match exactly";
    EXPECT_EQ(status.FindAttribute("Missing"), -1);
}

TEST(Status, SettingAnAttributeAgainReplacesItInPlace) {
    Status status(-6082, "Rename failed");
    status.SetAttribute("First", static_cast<short>(1));
    status.SetAttribute("Second", "two");
    // The two changes go in opposite directions, number to text and text to number, and neither
    // may move its attribute or add a second one with the same name.
    status.SetAttribute("First", "one");
    status.SetAttribute("Second", static_cast<short>(2));

    EXPECT_EQ(AttributesOf(status), "First=\"one\" Second=2");
    EXPECT_EQ(status.GetAttributeType(0), Status::AttributeText);
    EXPECT_EQ(status.GetAttributeType(1), Status::AttributeNumber);
    EXPECT_EQ(status.GetAttributeText(1), nullptr) << "the old text outlived the change to a number";
}

TEST(Status, AnIndexOutOfRangeReadsAsNothing) {
    Status status(-1, "x");
    status.SetAttribute("Only", static_cast<short>(7));
    // With a single attribute only index 0 is valid; these lie just before it, just after it and
    // far beyond.
    for (int index : {-1, 1, 100}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(status.GetAttributeName(index), nullptr);
        EXPECT_EQ(status.GetAttributeNumber(index), 0);
        EXPECT_EQ(status.GetAttributeText(index), nullptr);
    }
}

TEST(Status, ACopyIsIndependentOfItsOriginal) {
    Status original(-14301, "Unload failed");
    original.SetAttribute("Code", static_cast<short>(5));

    Status copy(original);
    copy.SetAttribute("Code", static_cast<short>(6));
    copy.SetAttribute("Added", "x");
    EXPECT_EQ(AttributesOf(original), "Code=5");
    EXPECT_EQ(AttributesOf(copy), "Code=6 Added=\"x\"");

    // The changes above were made to the copy; this one is made to the original, so that sharing
    // would show in either direction.
    original.SetAttribute("Late", "y");
    EXPECT_EQ(AttributesOf(copy), "Code=6 Added=\"x\"");
    EXPECT_STREQ(copy.GetMessageText(), "Unload failed");
    // On two char pointers this compares addresses: equal text held in separate memory is what is
    // wanted.
    EXPECT_NE(copy.GetMessageText(), original.GetMessageText()) << "the copy shares the original's message";
}

TEST(Status, AssignmentCopiesDeeplyAndSurvivesSelfAssignment) {
    Status source(-6082, "Rename failed");
    source.SetAttribute("DMExtendedError", static_cast<short>(3));
    Status target(-1, "old");
    // This attribute has to be gone after the assignment, which must replace the target's
    // attributes and not merge the two sets.
    target.SetAttribute("Old", "gone");

    target = source;
    EXPECT_EQ(target.GetCode(), -6082);
    EXPECT_STREQ(target.GetMessageText(), "Rename failed");
    EXPECT_EQ(AttributesOf(target), "DMExtendedError=3");

    source.SetAttribute("DMExtendedError", static_cast<short>(4));
    EXPECT_EQ(AttributesOf(target), "DMExtendedError=3");

    // Both names refer to one object, so the next line assigns it to itself. An assignment that
    // dropped its old contents before copying would lose the message and the attributes here.
    Status& alias = target;
    target = alias;
    EXPECT_EQ(target.GetCode(), -6082);
    EXPECT_STREQ(target.GetMessageText(), "Rename failed");
    EXPECT_EQ(AttributesOf(target), "DMExtendedError=3");
}

TEST(Status, ChangingACopyOfSucceededLeavesSucceededAlone) {
    // The succeeded status is shared by the whole process, so an attribute that leaked into it
    // through this copy would be seen by every later user.
    Status copy = Status::GetSucceeded();
    copy.SetAttribute("Touched", static_cast<short>(1));
    EXPECT_EQ(copy.GetAttributeCount(), 1);
    EXPECT_EQ(Status::GetSucceeded().GetAttributeCount(), 0);
}

} // namespace
