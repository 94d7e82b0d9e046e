// StringBlock.h - a string's block read as every module reads it, and blocks
// laid out by hand as another module (the host, the utility library) makes
// them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "TString.h"

namespace Testing::StringBlock {

// The layout every module relies on: a 16-byte header before the text and a
// guard word at the block's end; the overhead is the header and that guard.
constexpr std::uint32_t kHeaderSize = 16;
constexpr std::uint8_t kOverhead = 20;
constexpr std::uint32_t kGuard = 0xFDFDFDFD;
// The flag of a module's shared empty block, which no reference counts.
constexpr std::uint8_t kSharedEmptyBit = 0x08;

// The block behind a data pointer, read by offset.
class Block {
public:
    explicit Block(const char* data) : m_start(reinterpret_cast<const unsigned char*>(data) - kHeaderSize) {}
    explicit Block(const Util::TString<>& string) : Block(string.GetData()) {}

    const void* Start() const { return m_start; }
    std::uint32_t FirstWord() const { return Read<std::uint32_t>(0); }
    std::uint16_t RefCount() const { return Read<std::uint16_t>(0); }
    std::uint8_t Flags() const { return m_start[2]; }
    std::uint8_t Overhead() const { return m_start[3]; }
    std::uint32_t StoredLength() const { return Read<std::uint32_t>(4); }
    std::uint32_t AllocSize() const { return Read<std::uint32_t>(8); }
    std::uint32_t Guard() const { return Read<std::uint32_t>(12); }
    std::uint32_t TrailingGuard() const { return Read<std::uint32_t>(AllocSize() - 4); }

private:
    template <typename T>
    T Read(std::uint32_t offset) const {
        T value;
        std::memcpy(&value, m_start + offset, sizeof value);
        return value;
    }

    const unsigned char* m_start;
};

// Lays out a block of `allocSize` bytes at `start` holding `text`, with
// `refCount` and `flags`, and answers its data pointer. The text with its
// NUL must fit between the header and the trailing guard.
char* LayOutBlock(unsigned char* start, const std::string& text, std::uint32_t allocSize, std::uint16_t refCount,
                  std::uint8_t flags);

// The same in memory from the string allocator, so that this module's
// strings may free it. The block records the size the allocator granted.
// Null when the allocator gives nothing.
char* MakeForeignBlock(const std::string& text, std::uint32_t allocSize, std::uint16_t refCount, std::uint8_t flags);

// What the block's maker does when its last string lets go.
void ReleaseForeignBlock(const char* data);

} // namespace Testing::StringBlock
