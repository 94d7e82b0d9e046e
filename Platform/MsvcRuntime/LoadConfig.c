/* LoadConfig.c - the module's load configuration, which Microsoft's static
 * runtime would link in: here its one use is the table of the module's safe
 * exception handlers (SafeSEH), without which a hardening check flags the
 * module and the loader takes any address in the module for an SEH handler.
 *
 * lld-link fills the table from the objects' .sxdata sections and defines
 * the two symbols below; it writes the table only when every input supports
 * it, which Wine's import libraries do not (hence the .def-made ones beside
 * this file). The count is an absolute symbol: its address is the count.
 *
 * It is C, not C++: an address cast to a DWORD is a constant initialiser in
 * C, where C++ would construct the object at load. */
#include <windows.h>

extern PVOID __safe_se_handler_table[];
extern BYTE __safe_se_handler_count;

const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {
    .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32),
    .SEHandlerTable = (DWORD)__safe_se_handler_table,
    .SEHandlerCount = (DWORD)&__safe_se_handler_count,
};
