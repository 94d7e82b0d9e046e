// ProgramEntry.cpp - the entry of a Microsoft-ABI program of this build: the
// C runtime DLL sets itself up when it loads, and no program here has a
// static object to construct, so the entry only runs main.
#include <windows.h>

int main();

extern "C" void __cdecl KarvelProgramEntry() {
    ExitProcess(static_cast<UINT>(main()));
}
