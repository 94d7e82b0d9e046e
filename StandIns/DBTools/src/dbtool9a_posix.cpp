// dbtool9a_posix.cpp - libdbtool9a.so reports its load and unload from its
// constructor and destructor, which the dynamic loader runs at the first
// dlopen and the last dlclose.
#include "DBToolsScript.h"

namespace {

__attribute__((constructor)) void ReportLoad() {
    DBToolsScript::NoteUnloadModuleLoaded();
}

__attribute__((destructor)) void ReportUnload() {
    DBToolsScript::NoteUnloadModuleUnloaded();
}

} // namespace
