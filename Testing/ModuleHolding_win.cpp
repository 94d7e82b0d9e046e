// ModuleHolding_win.cpp - the module holding an address, on Windows.
#include "ModuleHolding.h"

namespace Testing {

HMODULE ModuleHolding(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

} // namespace Testing
