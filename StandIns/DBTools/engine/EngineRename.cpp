// EngineRename.cpp - the log rename: the database file must open as a
// database; the log's new name is kept in a file beside it, where the next
// rename replaces it and an unload names it in its reload script.
#include "Engine.h"
#include "EngineDatabase.h"
#include "EnginePaths.h"
#include "OutputFile.h"

namespace DBToolsEngine {

std::string LogNameFile(const std::string& databaseFile) {
    return databaseFile + "-logname";
}

short RenameLog(const DBLogRenameInfo& info) {
    Reporter report(info.messageRoutine);
    if (info.version != DB_TOOLS_VERSION_NUMBER || info.databaseFile == nullptr || info.logName == nullptr)
        return report.Fail(RESULT_BAD_RECORD, "The log-rename record is of another version or lacks a name.");

    const std::string databaseFile = NativePath(info.databaseFile);
    std::string error;
    Connection db = OpenReadOnly(databaseFile, error);
    if (!db)
        return report.Fail(RESULT_DATABASE_ERROR,
                           "Cannot open the database file \"" + std::string(info.databaseFile) + "\": " + error);
    if (sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
        return report.DatabaseFailure(db.get(), info.databaseFile);

    OutputFile file(LogNameFile(databaseFile));
    file.Write(std::string(info.logName) + "\n");
    if (!file.Close())
        return report.Fail(RESULT_WRITE_ERROR, "Cannot keep the log's name beside \"" + std::string(info.databaseFile) +
                                                   "\": " + file.Error());
    return EXIT_OKAY;
}

} // namespace DBToolsEngine
