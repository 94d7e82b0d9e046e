// MemoryManager.h - the utility library's heap, and the string allocator on it.
#pragma once

#include "UtilApi.h"

namespace Util {

// The order of the virtual operations is part of the interface: callers in
// other modules reach them through the table's slots. There is no virtual
// destructor, because it would take slots of its own (two with some
// compilers) and the manager is never deleted through this interface.
class IMemoryManager {
public:
    // slot 1: null on failure
    [[nodiscard]] virtual void* Allocate(unsigned long size) = 0;
    // slot 2: null on failure
    [[nodiscard]] virtual void* AllocateZeroed(unsigned long size) = 0;
    // slot 3: null is ignored
    virtual void Free(void* block) = 0;
    // slot 4: `block` is updated to the block of `newSize` bytes, moved or
    // where it lay, its first bytes kept. It answers nothing, so a caller
    // tells a failure by the pointer alone: null, with the old block left as
    // it was and still the caller's, which must keep its own copy of the
    // old pointer to go on with it or release it.
    virtual void Resize(void*& block, unsigned long newSize) = 0;

protected:
    ~IMemoryManager() = default;
};

VEMO_UTILITIES_API IMemoryManager& GetMemoryManager();

// A block of at least `size` bytes; `size` is updated to the size granted.
// Null on failure, with `size` unchanged.
[[nodiscard]] VEMO_UTILITIES_API void* TStringAllocatorMemAllocate(unsigned long& size);

// Frees a block from TStringAllocatorMemAllocate; `size` is its current size.
VEMO_UTILITIES_API void TStringAllocatorMemRelease(void* block, unsigned long size);

} // namespace Util
