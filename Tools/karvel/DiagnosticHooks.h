// DiagnosticHooks.h - the stand-in utility library's diagnostic observer
// hooks, looked up at run time. The maker's own VemoUtilities.dll has no
// such exports, and a program that imported them would not start on it.
#pragma once

#include "VemoStandIn.h"
#include "Win32.h"

namespace KarvelHost {

// VemoStandIn::AddDiagnosticObserver and RemoveDiagnosticObserver share this
// type in both C++ ABIs the stand-in is built in: a plain cdecl function
// taking two pointers (a reference is passed as a pointer).
typedef void (*ObserverHook)(VemoStandIn::DiagnosticObserver observer, void* context);

// Both hooks or neither: an observer that could be added but not removed
// would be called after its owner is gone.
struct DiagnosticHooks {
    ObserverHook add = nullptr;
    ObserverHook remove = nullptr;
};

// The hooks that `module` exports, under the name of either ABI; none when
// it lacks one of them, or is null.
DiagnosticHooks FindDiagnosticHooks(HMODULE module);

} // namespace KarvelHost
