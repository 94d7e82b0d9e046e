// DiagnosticHooks.cpp - the hooks' exported names and their lookup.
#include "DiagnosticHooks.h"

#include "ModuleLookup.h"

namespace KarvelHost {

namespace {

// Each hook's exported names, tried in order: GCC's (MinGW and Linux), then
// Microsoft's, which the Microsoft-ABI face of the stand-in exports.
constexpr const char* kAddNames[] = {
    "_ZN11VemoStandIn21AddDiagnosticObserverEPFvRKNS_10DiagnosticEPvES3_",
    "?AddDiagnosticObserver@VemoStandIn@@YAXP6AXABUDiagnostic@1@PAX@Z1@Z",
};
constexpr const char* kRemoveNames[] = {
    "_ZN11VemoStandIn24RemoveDiagnosticObserverEPFvRKNS_10DiagnosticEPvES3_",
    "?RemoveDiagnosticObserver@VemoStandIn@@YAXP6AXABUDiagnostic@1@PAX@Z1@Z",
};

} // namespace

DiagnosticHooks FindDiagnosticHooks(HMODULE module) {
    auto add = FirstExportAs<ObserverHook>(module, kAddNames);
    auto remove = FirstExportAs<ObserverHook>(module, kRemoveNames);
    if (add == nullptr || remove == nullptr)
        return {};
    return {add, remove};
}

} // namespace KarvelHost
