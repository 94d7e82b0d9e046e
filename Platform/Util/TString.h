// TString.h - the reference-counted, copy-on-write string of the utility library.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MemoryManager.h"
#include "StringFunctions.h"

namespace Util {

// One heap block per string value. The host, the utility library and this
// code all make, share and free these blocks, so the layout is fixed to the
// byte (little-endian, offsets from the block's start):
//
//   0         2      3         4              8           12      16                      allocSize-4
//   +---------+------+---------+--------------+-----------+-------+-----------------------+-------+
//   |refCount |flags |overhead | storedLength | allocSize | guard | text, NUL, free space | guard |
//   +---------+------+---------+--------------+-----------+-------+-----------------------+-------+
//    u16       u8     u8 (20)    u32            u32         u32     ^                       u32
//                                                                   the string's data pointer
//
// Invariants:
//  1. A string is one pointer, to the first character (block + 16), so it can
//     be handed on wherever a C string goes. It is null only after an
//     allocation failed, and a null string reads as "".
//  2. refCount is the number of strings that share the block. A block with
//     more than one sharer is never written: a writer first takes a block of
//     its own (TString::PrepareBuffer is the only way in).
//  3. flags bit 0x08 marks a shared empty block. It is never counted, written
//     or freed. The bit alone tells: every module has an empty block of its
//     own, so an address comparison would miss the other modules' blocks.
//  4. The capacity, NUL included, is allocSize - overhead characters; the
//     text's length is storedLength - 1 (0 while storedLength is 0, between
//     the making of a block and its first text).
//  5. allocSize is the size the allocator granted, not the size asked for:
//     the block goes back to the allocator with exactly that size.
//  6. Both guards read 0xFDFDFDFD after every making, copy and growth. The
//     trailing one follows the end of the block, so it is often unaligned.
#pragma pack(push, 1)
struct TStringHeader {
    static constexpr std::uint8_t kFlagMade = 0x01;
    static constexpr std::uint8_t kFlagSharedEmpty = 0x08;
    static constexpr std::uint8_t kOverhead = 20;
    static constexpr std::uint32_t kGuard = 0xFDFDFDFD;

    std::uint16_t refCount;
    std::uint8_t flags;
    std::uint8_t overhead;
    std::uint32_t storedLength;
    std::uint32_t allocSize;
    std::uint32_t guard;

    static TStringHeader* Of(char* data) { return reinterpret_cast<TStringHeader*>(data - sizeof(TStringHeader)); }
    char* Characters() { return reinterpret_cast<char*>(this) + sizeof(TStringHeader); }

    bool IsSharedEmpty() const { return (flags & kFlagSharedEmpty) != 0; }
    bool IsSoleOwner() const { return refCount <= 1 && !IsSharedEmpty(); }
    std::uint32_t Capacity() const { return allocSize - overhead; }

    void WriteGuards() {
        guard = kGuard;
        std::memcpy(reinterpret_cast<char*>(this) + allocSize - sizeof(kGuard), &kGuard, sizeof(kGuard));
    }
};
#pragma pack(pop)

static_assert(sizeof(TStringHeader) == 16, "the characters start 16 bytes into the block");
static_assert(offsetof(TStringHeader, refCount) == 0, "refCount at offset 0");
static_assert(offsetof(TStringHeader, flags) == 2, "flags at offset 2");
static_assert(offsetof(TStringHeader, overhead) == 3, "overhead at offset 3");
static_assert(offsetof(TStringHeader, storedLength) == 4, "storedLength at offset 4");
static_assert(offsetof(TStringHeader, allocSize) == 8, "allocSize at offset 8");
static_assert(offsetof(TStringHeader, guard) == 12, "guard at offset 12");
static_assert(TStringHeader::kOverhead == sizeof(TStringHeader) + sizeof(TStringHeader::kGuard),
              "the overhead is the header and the trailing guard");

template <typename Char>
class TStringAllocator;

// The block operations; they hold no data.
template <>
class TStringAllocator<char> {
public:
    // A fresh block for n characters (NUL included), just large enough: 20 + n
    // bytes rounded up to even. The header says refCount 1 and storedLength 0;
    // the characters are not initialised. Null when the allocator fails.
    [[nodiscard]] static char* AllocateData(std::uint32_t n) {
        unsigned long size = (Larger(n, 1) + 21) & ~1ul;
        void* block = TStringAllocatorMemAllocate(size);
        if (block == nullptr)
            return nullptr;
        TStringHeader* header = static_cast<TStringHeader*>(block);
        header->refCount = 1;
        header->flags = TStringHeader::kFlagMade;
        header->overhead = TStringHeader::kOverhead;
        header->storedLength = 0;
        header->allocSize = static_cast<std::uint32_t>(size);
        header->WriteGuards();
        return header->Characters();
    }

    // The capacity that growth asks for: 32, then powers of two up to 4096,
    // then the next whole step of 4096 above n (a multiple of 4096 still moves
    // up a step). Every answer is already a multiple of 16.
    static std::uint32_t RoundCapacity(std::uint32_t n) {
        if (n <= 32)
            return 32;
        if (n <= 4096) {
            std::uint32_t capacity = 64;
            while (capacity < n)
                capacity *= 2;
            return capacity;
        }
        return (n & ~4095u) + 4096;
    }

    // A private copy of the block behind `data`, room for n characters and
    // never smaller than the original, which is left as it is. Null for null
    // or when the allocator fails.
    [[nodiscard]] static char* CloneData(char* data, std::uint32_t n) {
        if (data == nullptr)
            return nullptr;
        TStringHeader* old = TStringHeader::Of(data);
        unsigned long size = Larger(RoundCapacity(n) + TStringHeader::kOverhead, old->allocSize);
        void* block = TStringAllocatorMemAllocate(size);
        if (block == nullptr)
            return nullptr;
        // Header and characters; the old trailing guard would land in the
        // middle of a larger block.
        std::memcpy(block, old, old->allocSize - sizeof(TStringHeader::kGuard));
        TStringHeader* header = static_cast<TStringHeader*>(block);
        header->refCount = 1;
        header->flags &= static_cast<std::uint8_t>(~TStringHeader::kFlagSharedEmpty);
        header->allocSize = static_cast<std::uint32_t>(size);
        header->WriteGuards();
        return header->Characters();
    }

    // Makes the sole owner's block hold n characters (NUL included), through
    // the memory manager, which may move it: `data` follows the block. False
    // when the memory manager refused; the block is then as it was.
    [[nodiscard]] static bool GrowInPlace(char*& data, std::uint32_t n) {
        if (data == nullptr)
            return true;
        TStringHeader* header = TStringHeader::Of(data);
        if (n <= header->Capacity())
            return true;
        std::uint32_t newSize = header->overhead + RoundCapacity(n);
        // The resize answers nothing; a failure is told by a null pointer,
        // and leaves the old block, which `data` still holds, as it was.
        void* block = header;
        GetMemoryManager().Resize(block, newSize);
        if (block == nullptr)
            return false;
        header = static_cast<TStringHeader*>(block);
        header->allocSize = newSize;
        header->WriteGuards();
        data = header->Characters();
        return true;
    }

    // Gives the block back to the allocator, with the size it has.
    static void ReleaseData(char* data) {
        if (data == nullptr)
            return;
        TStringHeader* header = TStringHeader::Of(data);
        TStringAllocatorMemRelease(header, header->allocSize);
    }

    // The count after one sharer has let go; 0, with nothing changed, for
    // null and for a shared empty block, which is not counted.
    static std::uint16_t DropReference(char* data) {
        if (data == nullptr)
            return 0;
        TStringHeader* header = TStringHeader::Of(data);
        if (header->IsSharedEmpty())
            return 0;
        return --header->refCount;
    }

private:
    static std::uint32_t Larger(std::uint32_t a, std::uint32_t b) { return a < b ? b : a; }
};

// The string. Writes answer true when done and false when an allocation
// failed; the string is then null (IsNull), which reads as "" until a later
// write succeeds.
template <typename Char = char, typename Allocator = TStringAllocator<Char>>
class TString {
public:
    TString() : m_data(GetEmptyData()) {}

    // Implicit, so that a literal can stand wherever a string is taken, the
    // format of Format included.
    TString(const Char* text) : m_data(nullptr) {
        if (text == nullptr || text[0] == 0) {
            m_data = GetEmptyData();
            return;
        }
        std::uint32_t length = static_cast<std::uint32_t>(std::strlen(text));
        m_data = Allocator::AllocateData(length + 1);
        if (m_data == nullptr)
            return;
        std::memcpy(m_data, text, length + 1);
        Header()->storedLength = length + 1;
    }

    TString(const TString& other) : m_data(Share(other.m_data)) {}

    TString& operator=(const TString& other) {
        if (m_data == other.m_data)
            return *this;
        ReleaseReference(m_data);
        m_data = Share(other.m_data);
        return *this;
    }

    // Only lets go: taking the shared empty block here could allocate.
    ~TString() { ReleaseReference(m_data); }

    // The characters; null only after a failed allocation.
    const Char* GetData() const { return m_data; }
    bool IsNull() const { return m_data == nullptr; }

    int GetLength() const {
        if (m_data == nullptr || Header()->storedLength == 0)
            return 0;
        return static_cast<int>(Header()->storedLength - 1);
    }

    // Null or "" empties the string.
    [[nodiscard]] bool Assign(const Char* text) {
        if (text != nullptr && text == m_data)
            return true;
        if (text == nullptr || text[0] == 0) {
            Empty();
            return m_data != nullptr;
        }
        std::uint32_t length = static_cast<std::uint32_t>(std::strlen(text));
        return WriteAt(/*discard=*/true, length + 1, /*position=*/0, text, length);
    }

    // At most `count` characters of `source`, fewer when it ends first. The
    // buffer is sized for `count` all the same.
    [[nodiscard]] bool AssignCount(const Char* source, int count) {
        if (source != nullptr && source[0] != 0 && count > 0) {
            std::uint32_t wanted = static_cast<std::uint32_t>(count);
            // The source need not be terminated within `count`: read no further.
            std::uint32_t copied = 0;
            while (copied < wanted && source[copied] != 0)
                ++copied;
            return WriteAt(/*discard=*/true, wanted + 1, /*position=*/0, source, copied);
        }
        if (m_data == nullptr) {
            m_data = GetEmptyData();
            return m_data != nullptr;
        }
        if (GetLength() == 0)
            return true;
        if (!PrepareBuffer(/*discard=*/true, 1))
            return false;
        m_data[0] = 0;
        Header()->storedLength = 1;
        return true;
    }

    // Null or "" changes nothing, not even a null string.
    [[nodiscard]] bool Append(const Char* text) {
        if (text == nullptr || text[0] == 0)
            return true;
        std::uint32_t length = static_cast<std::uint32_t>(GetLength());
        std::uint32_t added = static_cast<std::uint32_t>(std::strlen(text));
        return WriteAt(/*discard=*/length == 0, length + added + 1, length, text, added);
    }

    // The offset of the first `pattern` at or after `start`, or -1; -1 for a
    // start outside 0..GetLength(). FindString must be given a start within
    // the text, and the string knows its length without reading it.
    int Find(const Char* pattern, int start, CaseSensitivity caseSensitivity) const {
        if (m_data == nullptr || start < 0 || start > GetLength())
            return -1;
        const Char* found = FindString(m_data, pattern, start, caseSensitivity);
        return found ? static_cast<int>(found - m_data) : -1;
    }

    // The offset of the last `character`, or -1.
    int ReverseFind(Char character, CaseSensitivity caseSensitivity) const {
        if (m_data == nullptr)
            return -1;
        const Char* found = ReverseFindCharacter(m_data, character, caseSensitivity);
        return found ? static_cast<int>(found - m_data) : -1;
    }

    // `count` characters from `pos`, cut at the end of the text; -1 runs to
    // the end. "" when `pos` is outside the text or `count` is 0 or below -1;
    // null when an allocation failed.
    TString Mid(int pos, int count) const {
        TString part;
        int length = GetLength();
        if (m_data == nullptr || pos < 0 || pos >= length)
            return part;
        if (count <= 0 && count != -1)
            return part;
        // Compared as unsigned, so that -1 means "all that is left".
        std::uint32_t left = static_cast<std::uint32_t>(length - pos);
        std::uint32_t wanted = static_cast<std::uint32_t>(count);
        // A failed allocation leaves `part` null, which is how the caller
        // learns of it: there is nothing else to tell.
        static_cast<void>(part.AssignCount(m_data + pos, static_cast<int>(wanted < left ? wanted : left)));
        return part;
    }

    TString Mid(int pos) const { return Mid(pos, pos < 0 ? 0 : GetLength() - pos); }

    // Lets go of the block and takes the shared empty one (null when that
    // cannot be made).
    void Empty() {
        ReleaseReference(m_data);
        m_data = GetEmptyData();
    }

    // printf-style. A text the utility library cannot make leaves the string
    // as it was and answers false; so does a null format.
    [[nodiscard]] bool Format(TString format, ...) {
        if (format.IsNull())
            return false;
        va_list args;
        va_start(args, format);
        Char* text = FormatStringV(format.GetData(), args);
        va_end(args);
        if (text == nullptr)
            return false;
        bool assigned = Assign(text);
        GetMemoryManager().Free(text);
        return assigned;
    }

    // This module's shared empty block, made on first use and kept until the
    // process ends. Null while it cannot be made.
    static Char* GetEmptyData() {
        if (g_emptyData != nullptr)
            return g_emptyData;
        Char* data = Allocator::AllocateData(1);
        if (data == nullptr)
            return nullptr;
        TStringHeader* header = TStringHeader::Of(data);
        header->flags |= TStringHeader::kFlagSharedEmpty;
        header->storedLength = 1;
        data[0] = 0;
        g_emptyData = data;
        return g_emptyData;
    }

private:
    // The most sharers refCount can hold; one more copy takes a clone.
    static constexpr std::uint16_t kMaxSharers = 0xFFFF;

    TStringHeader* Header() const { return TStringHeader::Of(m_data); }

    // Makes the block this string's own, able to hold n characters (NUL
    // included), before any write. `discard` says the contents will be
    // overwritten, so a shared block need not be copied. False when an
    // allocation failed: the string's reference is then dropped and it is null.
    [[nodiscard]] bool PrepareBuffer(bool discard, std::uint32_t n) {
        if (m_data == nullptr) {
            m_data = GetEmptyData();
            if (m_data == nullptr)
                return false;
        }
        if (Header()->IsSoleOwner()) {
            if (n > 0 && !Allocator::GrowInPlace(m_data, n))
                return Fail();
            return true;
        }
        if (discard || Header()->IsSharedEmpty()) {
            Char* fresh = Allocator::AllocateData(n > 1 ? n : 1);
            if (fresh == nullptr)
                return Fail();
            fresh[0] = 0;
            TStringHeader::Of(fresh)->storedLength = 1;
            // The other sharers still hold the old block.
            Allocator::DropReference(m_data);
            m_data = fresh;
            return true;
        }
        std::uint32_t kept = static_cast<std::uint32_t>(GetLength()) + 1;
        Char* clone = Allocator::CloneData(m_data, n > kept ? n : kept);
        if (clone == nullptr)
            return Fail();
        ReleaseReference(m_data);
        m_data = clone;
        return true;
    }

    // Writes `count` characters of `text` at `position`, then the NUL, into a
    // buffer prepared for `needed` characters. `text` may lie in this
    // string's own block, which PrepareBuffer may move or leave.
    [[nodiscard]] bool WriteAt(bool discard, std::uint32_t needed, std::uint32_t position, const Char* text,
                               std::uint32_t count) {
        // A sole owner keeps its block (moved, perhaps, with the text in it);
        // a shared block is left to its other sharers, and the text with it.
        bool soleOwner = m_data != nullptr && Header()->IsSoleOwner();
        std::ptrdiff_t ownOffset = OffsetInBlock(text);
        if (!PrepareBuffer(discard, needed))
            return false;
        if (soleOwner && ownOffset >= 0)
            text = m_data + ownOffset;
        std::memmove(m_data + position, text, count);
        m_data[position + count] = 0;
        Header()->storedLength = position + count + 1;
        return true;
    }

    // Where `text` lies among this block's characters, or -1 when elsewhere.
    std::ptrdiff_t OffsetInBlock(const Char* text) const {
        if (m_data == nullptr)
            return -1;
        std::uintptr_t start = reinterpret_cast<std::uintptr_t>(m_data);
        std::uintptr_t at = reinterpret_cast<std::uintptr_t>(text);
        if (at < start || at - start >= Header()->Capacity())
            return -1;
        return static_cast<std::ptrdiff_t>(at - start);
    }

    bool Fail() {
        ReleaseReference(m_data);
        m_data = nullptr;
        return false;
    }

    // A new sharer of `data`: the block itself, or a clone once refCount is full.
    static Char* Share(Char* data) {
        if (data == nullptr)
            return nullptr;
        TStringHeader* header = TStringHeader::Of(data);
        if (header->IsSharedEmpty())
            return data;
        if (header->refCount >= kMaxSharers)
            return Allocator::CloneData(data, header->storedLength);
        ++header->refCount;
        return data;
    }

    // One sharer lets go: the last one frees the block.
    static void ReleaseReference(Char* data) {
        if (data == nullptr || TStringHeader::Of(data)->IsSharedEmpty())
            return;
        if (TStringHeader::Of(data)->refCount > 1) {
            Allocator::DropReference(data);
            return;
        }
        Allocator::ReleaseData(data);
    }

    // Zero until first use, so that loading a module runs no constructor;
    // one per module, as the build hides what is not exported.
    static inline Char* g_emptyData = nullptr;

    Char* m_data;
};

static_assert(sizeof(TString<>) == sizeof(char*), "a string is its data pointer and nothing else");

} // namespace Util
