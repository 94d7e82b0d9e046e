/* LoadConfig.c - the module's load configuration, which Microsoft's static
 * runtime would link in. It holds the module's two hardening tables:
 *   - the safe exception handlers (SafeSEH): without it the loader takes any
 *     address in the module for an SEH handler;
 *   - Control Flow Guard's: the functions that an indirect call may reach,
 *     and the check that the compiler calls before each one.
 * lld-link fills both from the objects (.sxdata, .gfids) and defines the
 * symbols declared below; it writes the SafeSEH table only when every input
 * supports it, which Wine's import libraries do not (hence the .def-made
 * ones beside this file). A count or a flag word is an absolute symbol:
 * its address is the value.
 *
 * It is C, not C++: an address cast to a DWORD is a constant initialiser in
 * C, where C++ would construct the object at load. */
#include <stddef.h>
#include <windows.h>

/* Wine's IMAGE_LOAD_CONFIG_DIRECTORY32 ends with the SafeSEH fields; Control
 * Flow Guard's follow them, in the layout that Windows reads. */
typedef struct {
    IMAGE_LOAD_CONFIG_DIRECTORY32 Base;
    DWORD GuardCFCheckFunctionPointer;
    DWORD GuardCFDispatchFunctionPointer; /* x86 has none */
    DWORD GuardCFFunctionTable;
    DWORD GuardCFFunctionCount;
    DWORD GuardFlags;
} KarvelLoadConfig;
_Static_assert(offsetof(KarvelLoadConfig, GuardCFCheckFunctionPointer) == 72, "after SEHandlerCount");
_Static_assert(sizeof(KarvelLoadConfig) == 92, "up to GuardFlags");

extern PVOID __safe_se_handler_table[];
extern BYTE __safe_se_handler_count;
extern PVOID __guard_fids_table[];
extern BYTE __guard_fids_count;
extern BYTE __guard_flags;

/* The check until the loader puts its own in its place: a system without
 * Control Flow Guard, Wine's among them, checks nothing. It gets the call's
 * target in ECX. */
static void __fastcall CheckCallTargetNothing(ULONG_PTR target) {
    (void)target;
}

/* The loader writes the pointer where Windows expects it, in .00cfg, which
 * it makes writable for that while the module's own code cannot write it. */
#pragma section(".00cfg", read)
__declspec(allocate(".00cfg")) void(__fastcall* const __guard_check_icall_fptr)(ULONG_PTR) = CheckCallTargetNothing;

const KarvelLoadConfig _load_config_used = {
    .Base =
        {
            .Size = sizeof(KarvelLoadConfig),
            .SEHandlerTable = (DWORD)__safe_se_handler_table,
            .SEHandlerCount = (DWORD)&__safe_se_handler_count,
        },
    .GuardCFCheckFunctionPointer = (DWORD)&__guard_check_icall_fptr,
    .GuardCFFunctionTable = (DWORD)__guard_fids_table,
    .GuardCFFunctionCount = (DWORD)&__guard_fids_count,
    .GuardFlags = (DWORD)&__guard_flags,
};
