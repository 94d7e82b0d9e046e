// UnloadUntilKilled_win.cpp - the process ends at once on Windows.
#include "EndAtOnce.h"

#include <windows.h>

void EndAtOnce() {
    TerminateProcess(GetCurrentProcess(), 9);
}
