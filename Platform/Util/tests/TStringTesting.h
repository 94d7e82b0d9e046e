// TStringTesting.h - what the string's tests share: the fixture, the block
// reader and the maker of foreign blocks from the test wing, the trace of
// the allocator's calls, what a block must hold, and the states a string may
// be in before a write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "AllocationFailureSweep.h"
#include "StringBlock.h"
#include "TString.h"
#include "VemoStandIn.h"
#include "VemoTestSupport.h"

namespace TStringTesting {

using String = Util::TString<>;
using Allocator = Util::TStringAllocator<char>;
using Testing::StringBlock::Block;
using Testing::StringBlock::kGuard;
using Testing::StringBlock::kSharedEmptyBit;
using Testing::StringBlock::MakeForeignBlock;
using Testing::StringBlock::ReleaseForeignBlock;
using VemoStandIn::AllocatorEvent;
using VemoStandIn::AllocatorEventKind;

std::string Hex(std::uint32_t value);

// How another module holds a string: the object is its data pointer alone.
struct ForeignString {
    char* data;
    String& AsString() { return *reinterpret_cast<String*>(this); }
};
static_assert(sizeof(ForeignString) == sizeof(String), "a string object is one pointer");

// The allocator calls since the last look, e.g. "allocate 24, resize 52,
// release 52". A grant other than the request shows as "allocate 24=32";
// "mm-" marks the memory manager's own Allocate and Free.
std::string TakeTrace();

// What a string reads as: its text, or "" for a null string.
std::string Text(const String& string);

// A private block holding exactly `text`, with `refCount` sharers and
// every fixed word in place.
void ExpectPrivateBlock(const String& string, const std::string& text, std::uint16_t refCount);

// This module's shared empty block, untouched by any use.
void ExpectSharedEmpty(const String& string);

// What a null string reads as: "" everywhere, and no block at all.
void ExpectNull(const String& string);

// How a string stands before a write.
enum class Start {
    SoleOwner,          // a block of its own, just large enough
    Roomy,              // a block of its own with room to spare (capacity 20)
    Shared,             // a block shared with one other string
    SharedEmpty,        // this module's shared empty block
    SoleOwnerEmpty,     // "" in a 24-byte block of its own
    SharedPrivateEmpty, // "" in a block of its own, shared with one other string
    Null,               // a string whose block could not be made
};

const char* StartName(Start start);

// Puts `string` in the start state with `text`; `other` is the second sharer
// where there is one. The trace is taken.
void Prepare(Start start, const char* text, String& string, String& other);

struct Outcome {
    const char* text;
    bool sharedEmpty; // the result is this module's shared empty block
    const char* trace;
};

// The written string holds the outcome; a second sharer still holds what it had.
void ExpectOutcome(const String& string, const String& other, Start start, const char* startText,
                   const Outcome& outcome);

// Every test starts from the stand-in's defaults with this module's empty
// block made (it lives as long as the process), and must give back every
// block it makes.
class TStringTest : public testing::Test {
protected:
    TStringTest() : m_emptyMade(String::GetEmptyData() != nullptr) { VemoStandIn::ClearAllocatorEvents(); }

    void SetUp() override { ASSERT_TRUE(m_emptyMade) << "the shared empty block could not be made"; }

    void TearDown() override {
        EXPECT_EQ(m_live.Added(), m_lifetimeBlocks) << "blocks made by the test and never released";
    }

    // A block the test makes on purpose that lives until the process ends.
    void ExpectLifetimeBlock() { ++m_lifetimeBlocks; }

private:
    Testing::StandInDefaults m_defaults;
    bool m_emptyMade;
    Testing::LiveBlocks m_live;
    long m_lifetimeBlocks = 0;
};

} // namespace TStringTesting
