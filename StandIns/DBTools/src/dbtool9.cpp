// dbtool9.cpp - the stand-in dbtool9.dll: three entry points, each answered
// by the script.
#include "DBToolsScript.h"
#include "StandInExport.h"

using DBToolsScript::Entry;

extern "C" {

STAND_IN_EXPORT short WINAPI DBToolsInit(DBToolsInfo* info) {
    return DBToolsScript::AnswerToolsCall(Entry::Init, info);
}

STAND_IN_EXPORT short WINAPI DBToolsFini(DBToolsInfo* info) {
    return DBToolsScript::AnswerToolsCall(Entry::Fini, info);
}

STAND_IN_EXPORT short WINAPI DBRenameLog(DBLogRenameInfo* info) {
    return DBToolsScript::AnswerRenameLog(info);
}

} // extern "C"
