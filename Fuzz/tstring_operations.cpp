// tstring_operations.cpp - fuzz target: sequences of Util::TString operations
// on a few strings, against std::string, with every block checked to the
// byte after each step and failed allocations where the input asks for them.
//
// Input: one byte that sets the string allocator's granularity (1 + byte % 8,
// so that blocks of odd sizes come up), then operations until the input
// ends: an operation byte (taken modulo the number of operations) and the
// operands that operation reads, in the order of the code below. A slot is
// one byte (modulo 4), a number two bytes (little-endian, signed), a text a
// length byte and that many bytes (a NUL byte ends the text early, as it
// ends a C string).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "MemoryManager.h"
#include "StringBlock.h"
#include "TString.h"
#include "VemoStandIn.h"

namespace {

using String = Util::TString<>;
using Fuzz::Check;
using Fuzz::CheckEqual;
using Testing::StringBlock::Block;
using Testing::StringBlock::kGuard;
using Testing::StringBlock::kSharedEmptyBit;
using Testing::StringBlock::MakeForeignBlock;

// The layout every module relies on: a string is its data pointer.
static_assert(sizeof(String) == sizeof(char*) && std::is_standard_layout_v<String>, "a string object is one pointer");

constexpr int kSlots = 4;
constexpr std::size_t kMaxText = 40;
// Texts never grow past this, so that doubling by appending stays cheap.
constexpr std::size_t kMaxLength = 1 << 16;
// A bit of another maker's that copies carry along.
constexpr std::uint8_t kForeignFlags = 0x41;
// Another module's shared empty block, with a count that must never change.
constexpr std::uint16_t kForeignEmptyCount = 7;

// A foreign block's size: the overhead, the text with its NUL and `extra`
// bytes of spare capacity.
std::uint32_t ForeignSize(const std::string& text, std::uint32_t extra) {
    return Testing::StringBlock::kOverhead + static_cast<std::uint32_t>(text.size() + 1) + extra;
}

// The other module's empty block for one input, given back at its end.
class ForeignEmptyBlock {
public:
    ForeignEmptyBlock() = default;
    ~ForeignEmptyBlock() {
        if (m_data != nullptr)
            Testing::StringBlock::ReleaseForeignBlock(m_data);
    }
    ForeignEmptyBlock(const ForeignEmptyBlock&) = delete;
    ForeignEmptyBlock& operator=(const ForeignEmptyBlock&) = delete;

    // Made on first use; null while the allocator gives nothing.
    char* Get() {
        if (m_data != nullptr)
            return m_data;
        m_data = MakeForeignBlock("", ForeignSize("", 1), kForeignEmptyCount, 0x01 | kSharedEmptyBit);
        if (m_data != nullptr)
            m_allocSize = Block(m_data).AllocSize();
        return m_data;
    }
    const char* Data() const { return m_data; }
    // The size it was made with, which no use may change.
    std::uint32_t AllocSize() const { return m_allocSize; }

private:
    char* m_data = nullptr;
    std::uint32_t m_allocSize = 0;
};

// Sets the string allocator's granularity for one input and puts the
// allocator's steering back however the input ends.
class AllocatorSteering {
public:
    explicit AllocatorSteering(unsigned long granularity) : m_granularity(granularity) {
        VemoStandIn::FailAllocation(0);
        VemoStandIn::SetStringAllocatorGranularity(granularity);
    }
    ~AllocatorSteering() {
        VemoStandIn::FailAllocation(0);
        VemoStandIn::SetStringAllocatorGranularity(1);
    }
    AllocatorSteering(const AllocatorSteering&) = delete;
    AllocatorSteering& operator=(const AllocatorSteering&) = delete;

    // The size the allocator grants for a request.
    std::uint32_t Granted(std::uint32_t requested) const {
        return static_cast<std::uint32_t>((requested + m_granularity - 1) / m_granularity * m_granularity);
    }

private:
    unsigned long m_granularity;
};

// What a string should hold: a null string after a failed write, else a text.
struct Expected {
    bool null = false;
    std::string text;
};

// What the allocator saw during one operation.
struct Allocations {
    bool anyFailed = false;
    // The first failure was the operation's first request, or one of the
    // memory manager's own blocks (not a string block).
    bool firstFailureBeforeAnyStringBlock = false;
};

Allocations TakeAllocations() {
    Allocations seen;
    long count = VemoStandIn::GetAllocatorEventCount();
    for (long i = 0; i < count && !seen.anyFailed; ++i) {
        VemoStandIn::AllocatorEvent event = VemoStandIn::GetAllocatorEvent(i);
        bool request = event.kind == VemoStandIn::AllocatorEventKind::StringAllocate ||
                       event.kind == VemoStandIn::AllocatorEventKind::Allocate ||
                       event.kind == VemoStandIn::AllocatorEventKind::Resize;
        if (!request || !event.failed)
            continue;
        seen.anyFailed = true;
        seen.firstFailureBeforeAnyStringBlock = i == 0 || event.kind == VemoStandIn::AllocatorEventKind::Allocate;
    }
    VemoStandIn::ClearAllocatorEvents();
    return seen;
}

// ---- The reference: the same operations on std::string ----------------------

char FoldCase(char c, Util::CaseSensitivity caseSensitivity) {
    if (caseSensitivity == Util::CaseInsensitive && c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

// The first `pattern` at or after `start`; a start outside the text, or past
// its end, finds nothing.
int ModelFind(const Expected& string, const std::string& pattern, int start, Util::CaseSensitivity caseSensitivity) {
    const std::string& text = string.text;
    if (string.null || start < 0 || static_cast<std::size_t>(start) > text.size())
        return -1;
    for (std::size_t at = static_cast<std::size_t>(start); at + pattern.size() <= text.size(); ++at) {
        bool matches = true;
        for (std::size_t i = 0; i < pattern.size() && matches; ++i)
            matches = FoldCase(text[at + i], caseSensitivity) == FoldCase(pattern[i], caseSensitivity);
        if (matches)
            return static_cast<int>(at);
    }
    return -1;
}

int ModelReverseFind(const Expected& string, char character, Util::CaseSensitivity caseSensitivity) {
    if (string.null || character == 0)
        return -1;
    for (std::size_t at = string.text.size(); at-- > 0;)
        if (FoldCase(string.text[at], caseSensitivity) == FoldCase(character, caseSensitivity))
            return static_cast<int>(at);
    return -1;
}

// `count` characters from `pos`, cut at the end; -1 runs to the end; "" for
// a position outside the text or a count of 0 or below -1.
std::string ModelMid(const Expected& string, int pos, int count) {
    int length = static_cast<int>(string.text.size());
    if (string.null || pos < 0 || pos >= length)
        return "";
    if (count <= 0 && count != -1)
        return "";
    std::size_t left = static_cast<std::size_t>(length - pos);
    std::size_t wanted = count == -1 ? left : static_cast<std::size_t>(count);
    return string.text.substr(static_cast<std::size_t>(pos), wanted < left ? wanted : left);
}

// ---- One input's run -----------------------------------------------------------

// A text that a write takes: a literal, null, or the characters of a string
// from an offset on, which may be the written string's own.
struct Source {
    const char* pointer = nullptr;
    std::string text; // what the pointer reads as
};

class Run {
public:
    Run(const std::uint8_t* data, std::size_t size)
        : m_input(data, size), m_steering(1 + m_input.Byte() % 8), m_liveAtStart(VemoStandIn::GetLiveBlockCount()),
          m_misuseAtStart(VemoStandIn::GetAllocatorErrorCount()) {
        for (std::optional<String>& slot : m_slots)
            slot.emplace();
        VemoStandIn::ClearAllocatorEvents();
    }

    void Operations() {
        CheckAll();
        while (!m_input.AtEnd()) {
            Step();
            CheckAll();
        }
    }

    // Every block is given back once all strings are gone.
    void Finish() {
        for (std::optional<String>& slot : m_slots)
            slot.reset();
        m_foreignEmpty.reset();
        CheckEqual(VemoStandIn::GetLiveBlockCount() - m_liveAtStart, 0, "blocks alive after every string is gone");
        CheckEqual(VemoStandIn::GetAllocatorErrorCount() - m_misuseAtStart, 0, "allocator misuse");
    }

private:
    int Slot() { return m_input.Byte() % kSlots; }
    int Number() { return static_cast<std::int16_t>(m_input.Word()); }
    std::string Text() { return std::string(m_input.Text(kMaxText).c_str()); }
    Util::CaseSensitivity Case() { return m_input.Byte() % 2 ? Util::CaseSensitive : Util::CaseInsensitive; }

    String& At(int slot) { return *m_slots[slot]; }

    Source ReadSource() {
        Source source;
        switch (m_input.Byte() % 3) {
        case 0:
            m_literals.push_back(Text());
            source.pointer = m_literals.back().c_str();
            source.text = m_literals.back();
            return source;
        case 1:
            return source;
        default: {
            int slot = Slot();
            int length = static_cast<int>(m_expected[slot].text.size());
            int offset = length == 0 ? 0 : (m_input.Byte() % (length + 1));
            if (m_expected[slot].null)
                return source;
            source.pointer = At(slot).GetData() + offset;
            source.text = m_expected[slot].text.substr(static_cast<std::size_t>(offset));
            return source;
        }
        }
    }

    // The outcome of a write that answers bool: done as the model says, or
    // refused for a failed allocation and left null.
    void ExpectWrite(int slot, bool written, const std::string& text, const char* what) {
        Allocations seen = TakeAllocations();
        if (seen.anyFailed) {
            if (written)
                Fuzz::Fail(std::string(what) + " answered true though an allocation failed");
            Check(At(slot).IsNull(), "a write that failed left a string that is not null");
            m_expected[slot] = Expected{true, ""};
            return;
        }
        if (!written)
            Fuzz::Fail(std::string(what) + " answered false though every allocation succeeded");
        m_expected[slot] = Expected{false, text};
    }

    void ExpectSharedEmpty(const String& string, const char* what) {
        if (string.GetData() != String::GetEmptyData())
            Fuzz::Fail(std::string(what) + " did not give the shared empty string");
    }

    void Step() {
        m_literals.clear();
        switch (m_input.Byte() % 16) {
        case 0: { // construction from text
            int slot = Slot();
            std::string text = Text();
            m_slots[slot].reset();
            VemoStandIn::ClearAllocatorEvents();
            m_slots[slot].emplace(text.c_str());
            bool failed = TakeAllocations().anyFailed;
            CheckEqual(At(slot).IsNull(), failed, "construction from text is null exactly when its block failed");
            m_expected[slot] = Expected{failed, failed ? "" : text};
            if (text.empty())
                ExpectSharedEmpty(At(slot), "construction from \"\"");
            if (!failed && !text.empty()) {
                // Just large enough: 20 + n rounded up to even, as granted.
                std::uint32_t requested = static_cast<std::uint32_t>(text.size() + 1 + 21) & ~1u;
                CheckEqual(Block(At(slot).GetData()).AllocSize(), m_steering.Granted(requested),
                           "size of a fresh block");
            }
            return;
        }
        case 1: { // default construction, or from null
            int slot = Slot();
            bool fromNull = m_input.Byte() % 2;
            m_slots[slot].reset();
            if (fromNull)
                m_slots[slot].emplace(nullptr);
            else
                m_slots[slot].emplace();
            ExpectSharedEmpty(At(slot), "default construction");
            m_expected[slot] = Expected{};
            return;
        }
        case 2: { // copy construction
            int slot = Slot();
            int source = Slot();
            String copy(At(source));
            Check(copy.GetData() == At(source).GetData(), "a copy does not share its source's block");
            m_slots[slot].reset();
            m_slots[slot].emplace(copy);
            m_expected[slot] = m_expected[source];
            return;
        }
        case 3: { // copy assignment, to itself too
            int slot = Slot();
            int source = Slot();
            At(slot) = At(source);
            Check(At(slot).GetData() == At(source).GetData(), "an assigned string does not share its source's block");
            m_expected[slot] = m_expected[source];
            return;
        }
        case 4: { // Assign
            int slot = Slot();
            Source source = ReadSource();
            // Its own characters, from the start, leave the string as it is.
            bool itself = source.pointer != nullptr && source.pointer == At(slot).GetData();
            VemoStandIn::ClearAllocatorEvents();
            bool written = At(slot).Assign(source.pointer);
            ExpectWrite(slot, written, source.text, "Assign");
            if (source.text.empty() && !itself && !m_expected[slot].null)
                ExpectSharedEmpty(At(slot), "Assign of nothing");
            return;
        }
        case 5: { // AssignCount
            int slot = Slot();
            Source source = ReadSource();
            int count = Number();
            VemoStandIn::ClearAllocatorEvents();
            bool written = At(slot).AssignCount(source.pointer, count);
            std::string text = count > 0 ? source.text.substr(0, static_cast<std::size_t>(count)) : "";
            ExpectWrite(slot, written, text, "AssignCount");
            return;
        }
        case 6: { // Append
            int slot = Slot();
            Source source = ReadSource();
            const Expected before = m_expected[slot];
            if (before.text.size() + source.text.size() > kMaxLength)
                return;
            VemoStandIn::ClearAllocatorEvents();
            bool written = At(slot).Append(source.pointer);
            if (source.text.empty()) {
                // Nothing to append leaves even a null string as it is.
                Check(written && !TakeAllocations().anyFailed, "Append of nothing failed");
                return;
            }
            ExpectWrite(slot, written, before.text + source.text, "Append");
            return;
        }
        case 7:
        case 8: { // Mid, with a count or to the end
            int slot = Slot();
            int source = Slot();
            int pos = Number();
            bool withCount = m_input.Byte() % 2 == 0;
            int count = withCount ? Number() : 0;
            const Expected& from = m_expected[source];
            std::string text = withCount
                                   ? ModelMid(from, pos, count)
                                   : (pos < 0 ? "" : ModelMid(from, pos, static_cast<int>(from.text.size()) - pos));
            VemoStandIn::ClearAllocatorEvents();
            String part = withCount ? At(source).Mid(pos, count) : At(source).Mid(pos);
            bool failed = TakeAllocations().anyFailed;
            CheckEqual(part.IsNull(), failed, "Mid is null exactly when its block failed");
            if (!failed) {
                CheckEqual(part.GetData(), text, "Mid");
                if (text.empty())
                    ExpectSharedEmpty(part, "an empty Mid");
                else
                    CheckEqual(Block(part.GetData()).RefCount(), 1, "refCount of a Mid");
            }
            At(slot) = part;
            m_expected[slot] = Expected{failed, failed ? "" : text};
            return;
        }
        case 9: { // Find
            int slot = Slot();
            std::string pattern = Text();
            int start = Number();
            Util::CaseSensitivity caseSensitivity = Case();
            CheckEqual(At(slot).Find(pattern.c_str(), start, caseSensitivity),
                       ModelFind(m_expected[slot], pattern, start, caseSensitivity), "Find");
            return;
        }
        case 10: { // ReverseFind
            int slot = Slot();
            char character = static_cast<char>(m_input.Byte());
            Util::CaseSensitivity caseSensitivity = Case();
            CheckEqual(At(slot).ReverseFind(character, caseSensitivity),
                       ModelReverseFind(m_expected[slot], character, caseSensitivity), "ReverseFind");
            return;
        }
        case 11: { // Empty
            int slot = Slot();
            At(slot).Empty();
            ExpectSharedEmpty(At(slot), "Empty");
            m_expected[slot] = Expected{};
            return;
        }
        case 12:
            Format();
            return;
        case 13: // the nth allocation from now fails
            VemoStandIn::FailAllocation(1 + m_input.Byte() % 4);
            return;
        case 14: { // a block that another module made, of its own size and flags
            int slot = Slot();
            std::string text = Text();
            std::uint32_t extra = m_input.Byte() % 16;
            std::uint8_t flags = m_input.Byte() % 2 ? kForeignFlags : 0x01;
            char* data = MakeForeignBlock(text, ForeignSize(text, extra), 1, flags);
            TakeAllocations();
            if (data == nullptr)
                return;
            Adopt(slot, data);
            m_expected[slot] = Expected{false, text};
            return;
        }
        default: { // another module's shared empty block
            int slot = Slot();
            char* data = m_foreignEmpty->Get();
            TakeAllocations();
            if (data == nullptr)
                return;
            Adopt(slot, data);
            m_expected[slot] = Expected{};
            return;
        }
        }
    }

    // The slot takes over `data` as another module's string object would
    // hold it: the object is its data pointer alone.
    void Adopt(int slot, char* data) {
        m_slots[slot].reset();
        m_slots[slot].emplace();
        // Overwrites the shared empty block, which is not counted.
        *reinterpret_cast<char**>(&*m_slots[slot]) = data;
    }

    void Format() {
        int slot = Slot();
        int form = m_input.Byte() % 5;
        Source first = ReadSource();
        const std::string& firstText = first.text;
        const char* firstArgument = first.pointer != nullptr ? first.pointer : "";
        int number = Number();
        Source second = ReadSource();
        const char* secondArgument = second.pointer != nullptr ? second.pointer : "";

        const char* formats[] = {"%s", "<%s>", "%s%s", "%s=%d;", "100%%"};
        const std::string texts[] = {firstText, "<" + firstText + ">", firstText + second.text,
                                     firstText + "=" + std::to_string(number) + ";", "100%"};
        const std::string& text = texts[form];
        if (text.size() > kMaxLength)
            return;

        VemoStandIn::ClearAllocatorEvents();
        bool written = false;
        switch (form) {
        case 2:
            written = At(slot).Format(formats[form], firstArgument, secondArgument);
            break;
        case 3:
            written = At(slot).Format(formats[form], firstArgument, number);
            break;
        default:
            // The last format takes no argument and ignores this one.
            written = At(slot).Format(formats[form], firstArgument);
            break;
        }
        Allocations seen = TakeAllocations();
        if (!seen.anyFailed) {
            Check(written, "Format answered false though every allocation succeeded");
            m_expected[slot] = Expected{false, text};
            return;
        }
        Check(!written, "Format answered true though an allocation failed");
        // Without the format's copy or the formatted text the string stays
        // as it was; a failure while putting the text in leaves it null.
        if (seen.firstFailureBeforeAnyStringBlock) {
            Check(!At(slot).IsNull() || m_expected[slot].null, "Format without its text changed the string");
            return;
        }
        Check(At(slot).IsNull(), "Format that failed to put its text in left a string that is not null");
        m_expected[slot] = Expected{true, ""};
    }

    // Every string against its model, and every block's header words.
    void CheckAll() {
        std::vector<const char*> privateBlocks;
        for (int slot = 0; slot < kSlots; ++slot) {
            const String& string = At(slot);
            const Expected& expected = m_expected[slot];
            if (expected.null) {
                Check(string.IsNull(), "a string that should be null is not");
                CheckEqual(string.GetLength(), 0, "GetLength of a null string");
                continue;
            }
            Check(!string.IsNull(), "a string is null that should hold a text");
            CheckEqual(std::string(string.GetData()), expected.text, "the text of a string");
            CheckEqual(string.GetLength(), static_cast<long>(expected.text.size()), "GetLength");

            Block header(string.GetData());
            CheckEqual(header.Overhead(), 20, "overhead");
            CheckEqual(header.Guard(), kGuard, "guard");
            CheckEqual(header.TrailingGuard(), kGuard, "trailing guard");
            CheckEqual(header.StoredLength(), static_cast<long>(expected.text.size() + 1), "storedLength");
            Check(header.AllocSize() - header.Overhead() >= header.StoredLength(), "the text does not fit the block");
            if (header.Flags() & kSharedEmptyBit) {
                CheckSharedEmpty(string.GetData(), header);
                continue;
            }
            Check(header.Flags() == 0x01 || header.Flags() == kForeignFlags, "flags of a private block");
            bool seen = false;
            for (const char* block : privateBlocks)
                seen = seen || block == string.GetData();
            if (!seen)
                privateBlocks.push_back(string.GetData());
            long sharers = 0;
            for (int other = 0; other < kSlots; ++other)
                sharers += At(other).GetData() == string.GetData() ? 1 : 0;
            CheckEqual(header.RefCount(), sharers, "refCount");
        }
        long foreignEmpty = m_foreignEmpty->Data() != nullptr ? 1 : 0;
        if (foreignEmpty)
            CheckSharedEmpty(m_foreignEmpty->Data(), Block(m_foreignEmpty->Data()));
        CheckSharedEmpty(String::GetEmptyData(), Block(String::GetEmptyData()));
        CheckEqual(VemoStandIn::GetLiveBlockCount() - m_liveAtStart,
                   static_cast<long>(privateBlocks.size()) + foreignEmpty, "live blocks");
        CheckEqual(VemoStandIn::GetAllocatorErrorCount() - m_misuseAtStart, 0, "allocator misuse");
    }

    // A shared empty block is one of the two this run knows, never counted,
    // never written: its header and text are as they were made.
    void CheckSharedEmpty(const char* data, const Block& header) {
        bool own = data == String::GetEmptyData();
        Check(own || data == m_foreignEmpty->Data(), "a shared empty block of unknown origin");
        CheckEqual(header.RefCount(), own ? 1 : kForeignEmptyCount, "refCount of a shared empty block");
        CheckEqual(header.Flags(), 0x09, "flags of a shared empty block");
        CheckEqual(header.StoredLength(), 1, "storedLength of a shared empty block");
        CheckEqual(header.AllocSize(), own ? 22 : m_foreignEmpty->AllocSize(), "allocSize of a shared empty block");
        Check(data[0] == 0, "a shared empty block was written");
    }

    Fuzz::ByteReader m_input;
    AllocatorSteering m_steering;
    long m_liveAtStart;
    long m_misuseAtStart;
    std::optional<ForeignEmptyBlock> m_foreignEmpty{std::in_place};
    std::optional<String> m_slots[kSlots];
    Expected m_expected[kSlots];
    // The literal texts that sources point into, alive for one operation; a
    // deque never moves its elements as it grows.
    std::deque<std::string> m_literals;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // This module's shared empty block lives as long as the process; it is
    // made before any block is counted.
    Check(String::GetEmptyData() != nullptr, "the shared empty block cannot be made");
    Run run(data, size);
    run.Operations();
    run.Finish();
    return 0;
}
