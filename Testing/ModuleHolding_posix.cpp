// ModuleHolding_posix.cpp - the module holding an address, on Linux.
#include "ModuleHolding.h"

#include <dlfcn.h>

namespace Testing {

HMODULE ModuleHolding(const void* address) {
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    // RTLD_NOLOAD finds the loaded object without loading anything, but takes
    // a reference, which is given back at once to take none, as on Windows.
    HMODULE module = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr)
        dlclose(module);
    return module;
}

} // namespace Testing
