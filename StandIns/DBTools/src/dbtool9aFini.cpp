// dbtool9aFini.cpp - DBToolsFini of the stand-in dbtool9a.dll.
#include "DBToolsScript.h"
#include "StandInExport.h"

extern "C" STAND_IN_EXPORT short WINAPI DBToolsFini(DBToolsInfo* info) {
    return DBToolsScript::AnswerToolsCall(DBToolsScript::Entry::UnloadFini, info);
}
