// dbtool9a.cpp - the stand-in dbtool9a.dll: the bracket's opening and the
// unload, each answered by the script. Its DBToolsFini lives in a file of its
// own, which the variant without it leaves out.
#include "DBToolsScript.h"
#include "StandInExport.h"

using DBToolsScript::Entry;

extern "C" {

STAND_IN_EXPORT short WINAPI DBToolsInit(DBToolsInfo* info) {
    return DBToolsScript::AnswerToolsCall(Entry::UnloadInit, info);
}

STAND_IN_EXPORT short WINAPI DBUnload(DBUnloadInfo* info) {
    return DBToolsScript::AnswerUnload(info);
}

} // extern "C"
