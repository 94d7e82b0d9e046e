// MsvcRuntime.cpp - the pieces of Microsoft's static C++ runtime that each
// module of the Microsoft-ABI build links in: operator new and delete over
// the C runtime's heap, and the table that exception type descriptors name.
#include "MicrosoftException.h"

#include <stddef.h>
#include <stdlib.h>

extern "C" int __cdecl _callnewh(size_t size);

// As Microsoft's: the C heap, a new handler given its turn after each
// failure, and std::bad_alloc when there is none or it gives up.
void* operator new(size_t size) {
    // malloc may answer null for 0 bytes, which new must never do.
    size_t wanted = size != 0 ? size : 1;
    for (;;) {
        if (void* block = malloc(wanted))
            return block;
        if (_callnewh(wanted) == 0)
            throw std::bad_alloc();
    }
}

void* operator new[](size_t size) {
    return operator new(size);
}

void operator delete(void* block) noexcept {
    free(block);
}

void operator delete[](void* block) noexcept {
    free(block);
}

void operator delete(void* block, size_t) noexcept {
    free(block);
}

void operator delete[](void* block, size_t) noexcept {
    free(block);
}

// Every thrown type's descriptor points at type_info's table. Matching a
// catch compares the descriptors' names, never this pointer, and nothing here
// calls through it, so a module's own table of one empty slot serves. The
// compiler knows type_info as its own and will not let it be defined here.
extern "C" const void* const KarvelTypeInfoTable[1] __asm__("??_7type_info@@6B@") = {nullptr};
