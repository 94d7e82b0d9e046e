// StringBlock.cpp - blocks that another module made.
#include "StringBlock.h"

#include "MemoryManager.h"

namespace Testing::StringBlock {

// Writes string blocks field by field at fixed byte offsets, in the caller's memory or the string
// allocator's, and releases one from its data pointer alone, reading its size from the header.
char* LayOutBlock(unsigned char* start, const std::string& text, std::uint32_t allocSize, std::uint16_t refCount,
                  std::uint8_t flags) {
    // The NUL counts: "abc" stores 4.
    std::uint32_t storedLength = static_cast<std::uint32_t>(text.size() + 1);
    std::memcpy(start + 0, &refCount, 2);
    start[2] = flags;
    start[3] = kOverhead;
    std::memcpy(start + 4, &storedLength, 4);
    std::memcpy(start + 8, &allocSize, 4);
    std::memcpy(start + 12, &kGuard, 4);
    std::memcpy(start + kHeaderSize, text.c_str(), storedLength);
    // An allocSize of 32 puts this guard at bytes 28 to 31, leaving 12 for text and NUL.
    std::memcpy(start + allocSize - 4, &kGuard, 4);
    return reinterpret_cast<char*>(start + kHeaderSize);
}

char* MakeForeignBlock(const std::string& text, std::uint32_t allocSize, std::uint16_t refCount, std::uint8_t flags) {
    unsigned long size = allocSize;
    unsigned char* start = static_cast<unsigned char*>(Util::TStringAllocatorMemAllocate(size));
    if (start == nullptr)
        return nullptr;
    // The size as the allocator left it places the trailing guard.
    return LayOutBlock(start, text, static_cast<std::uint32_t>(size), refCount, flags);
}

void ReleaseForeignBlock(const char* data) {
    Block block(data);
    Util::TStringAllocatorMemRelease(const_cast<void*>(block.Start()), block.AllocSize());
}

} // namespace Testing::StringBlock
