// dbtool9a_win.cpp - dbtool9a.dll reports its load and unload from DllMain.
#include "DBToolsScript.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        DBToolsScript::NoteUnloadModuleLoaded();
    }
    // A non-null `reserved` at detach means the process is ending: its other
    // threads are gone, possibly holding locks, and FreeLibrary was never
    // called, so there is no unload to report.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        DBToolsScript::NoteUnloadModuleUnloaded();
    return TRUE;
}
