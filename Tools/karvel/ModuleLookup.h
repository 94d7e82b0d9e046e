// ModuleLookup.h - finding an export of a loaded module by any of several
// names.
#pragma once

#include "Win32.h"

namespace KarvelHost {

// The export of `module` under the first of `names` (a range of C strings)
// that it has, as a `Proc`; null when it has none of them.
template <typename Proc, typename Names>
Proc FirstExportAs(HMODULE module, const Names& names) {
    // On Windows a null module would search the main program instead.
    if (module == nullptr)
        return nullptr;
    for (const char* name : names) {
        if (Proc proc = GetProcAddressAs<Proc>(module, name))
            return proc;
    }
    return nullptr;
}

} // namespace KarvelHost
