// ImportProbe.cpp - a module that links dbtool9 the way the library does, so
// its import table shows how users of the import library bind to dbtool9.dll.
#include "DBTools.h"
#include "StandInExport.h"

// Runs one bracket with a log rename inside; results[0..2] get the answers
// of DBToolsInit, DBRenameLog and DBToolsFini.
extern "C" STAND_IN_EXPORT void WINAPI RunToolsCalls(DBToolsInfo* toolsInfo, DBLogRenameInfo* renameInfo,
                                                     short* results) {
    results[0] = DBToolsInit(toolsInfo);
    results[1] = DBRenameLog(renameInfo);
    results[2] = DBToolsFini(toolsInfo);
}
