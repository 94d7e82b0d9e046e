// DBTools.h - the SQL Anywhere 9 database tools as this project calls them:
// dbtool9.dll (imported by ordinal) and dbtool9a.dll (loaded at run time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ScopedLibrary.h"
#include "Win32.h"

// The tools' interface version, written at offset 0 of every record.
constexpr uint16_t DB_TOOLS_VERSION_NUMBER = 9022;
// The result of a tools call that succeeded; results are 16-bit.
constexpr short EXIT_OKAY = 0;

// The tools hand messages to a callback of this type; ours answer 0.
typedef short(WINAPI* DBMessageCallBack)(char* message);

// The records use 2-byte packing with 4-byte pointers: after the 16-bit
// version, pointer fields stand at offsets 2, 6, 10, 14 and 18. Bytes that
// this project does not name are reserved and written as zero.
#pragma pack(push, 2)

// Common to every bracket of tools calls (DBToolsInit ... DBToolsFini).
struct DBToolsInfo {
    DBMessageCallBack errorRoutine;
};

// The unload: DBUnload of dbtool9a.dll.
struct DBUnloadInfo {
    uint16_t version;
    const char* connectionString;
    const char* reserved6;
    const char* unloadDirectory;
    const char* reloadFileName;
    DBMessageCallBack messageRoutine;
    uint8_t reserved22[14];
    uint8_t flags36;
    uint8_t reserved37[41];
    uint16_t flags78;
    uint8_t reserved80[42];
};

// The transaction-log rename: ordinal 103 of dbtool9.dll.
struct DBLogRenameInfo {
    uint16_t version;
    const char* databaseFile;
    const char* logName;
    const char* reserved10;
    DBMessageCallBack messageRoutine;
    uint8_t flags18;
    uint8_t reserved19[23];
};

#pragma pack(pop)

static_assert(sizeof(void*) == 4, "the tools' records hold 32-bit pointers");

static_assert(sizeof(DBToolsInfo) == 4, "DBToolsInfo size");
static_assert(offsetof(DBToolsInfo, errorRoutine) == 0, "DBToolsInfo.errorRoutine");

static_assert(sizeof(DBUnloadInfo) == 122, "DBUnloadInfo size");
static_assert(offsetof(DBUnloadInfo, version) == 0, "DBUnloadInfo.version");
static_assert(offsetof(DBUnloadInfo, connectionString) == 2, "DBUnloadInfo.connectionString");
static_assert(offsetof(DBUnloadInfo, reserved6) == 6, "DBUnloadInfo.reserved6");
static_assert(offsetof(DBUnloadInfo, unloadDirectory) == 10, "DBUnloadInfo.unloadDirectory");
static_assert(offsetof(DBUnloadInfo, reloadFileName) == 14, "DBUnloadInfo.reloadFileName");
static_assert(offsetof(DBUnloadInfo, messageRoutine) == 18, "DBUnloadInfo.messageRoutine");
static_assert(offsetof(DBUnloadInfo, reserved22) == 22, "DBUnloadInfo.reserved22");
static_assert(offsetof(DBUnloadInfo, flags36) == 36, "DBUnloadInfo.flags36");
static_assert(offsetof(DBUnloadInfo, reserved37) == 37, "DBUnloadInfo.reserved37");
static_assert(offsetof(DBUnloadInfo, flags78) == 78, "DBUnloadInfo.flags78");
static_assert(offsetof(DBUnloadInfo, reserved80) == 80, "DBUnloadInfo.reserved80");

static_assert(sizeof(DBLogRenameInfo) == 42, "DBLogRenameInfo size");
static_assert(offsetof(DBLogRenameInfo, version) == 0, "DBLogRenameInfo.version");
static_assert(offsetof(DBLogRenameInfo, databaseFile) == 2, "DBLogRenameInfo.databaseFile");
static_assert(offsetof(DBLogRenameInfo, logName) == 6, "DBLogRenameInfo.logName");
static_assert(offsetof(DBLogRenameInfo, reserved10) == 10, "DBLogRenameInfo.reserved10");
static_assert(offsetof(DBLogRenameInfo, messageRoutine) == 14, "DBLogRenameInfo.messageRoutine");
static_assert(offsetof(DBLogRenameInfo, flags18) == 18, "DBLogRenameInfo.flags18");
static_assert(offsetof(DBLogRenameInfo, reserved19) == 19, "DBLogRenameInfo.reserved19");

// dbtool9.dll. On Windows these are imported by ordinal (139, 140, 103).
constexpr const char DB_TOOLS_MODULE[] = "dbtool9.dll";
extern "C" {
short WINAPI DBToolsInit(DBToolsInfo* info);
short WINAPI DBToolsFini(DBToolsInfo* info);
[[nodiscard]] short WINAPI DBRenameLog(DBLogRenameInfo* info);
}

// dbtool9a.dll, loaded at run time from the folder of dbtool9.dll: its file
// name, each entry point's type and the one name it is looked up by (the
// stdcall decoration, which the Linux layer reads as the plain symbol), and
// the lookup of all three.
constexpr const char DB_UNLOAD_TOOLS_MODULE[] = "dbtool9a.dll";

typedef short(WINAPI* DBToolsInitProc)(DBToolsInfo* info);
typedef short(WINAPI* DBToolsFiniProc)(DBToolsInfo* info);
typedef short(WINAPI* DBUnloadProc)(DBUnloadInfo* info);

constexpr const char DB_TOOLS_INIT_EXPORT[] = "_DBToolsInit@4";
constexpr const char DB_UNLOAD_EXPORT[] = "_DBUnload@4";
constexpr const char DB_TOOLS_FINI_EXPORT[] = "_DBToolsFini@4";

// The three entry points of a loaded dbtool9a.dll, looked up in the order
// the library looks them up: DBUnload, DBToolsInit, DBToolsFini. All three
// are looked up before any is tested; one that the module lacks stays null.
// A plain value: it owns nothing, and is good while the module stays loaded.
struct DBUnloadToolsEntryPoints {
    DBUnloadProc dbUnload = nullptr;
    DBToolsInitProc dbToolsInit = nullptr;
    DBToolsFiniProc dbToolsFini = nullptr;

    static DBUnloadToolsEntryPoints Resolve(const ScopedLibrary& module) {
        DBUnloadToolsEntryPoints entryPoints;
        entryPoints.dbUnload = module.GetFunction<DBUnloadProc>(DB_UNLOAD_EXPORT);
        entryPoints.dbToolsInit = module.GetFunction<DBToolsInitProc>(DB_TOOLS_INIT_EXPORT);
        entryPoints.dbToolsFini = module.GetFunction<DBToolsFiniProc>(DB_TOOLS_FINI_EXPORT);
        return entryPoints;
    }

    bool AllFound() const { return dbUnload != nullptr && dbToolsInit != nullptr && dbToolsFini != nullptr; }
};
