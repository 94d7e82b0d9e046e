// EngineRename.cpp - the log rename: the database file must open as a
// database; the log's new name is kept in a file beside it, where the next
// rename replaces it and an unload names it in its reload script.
#include "Engine.h"
#include "EngineDatabase.h"
#include "EnginePaths.h"
#include "OutputFile.h"

#include <new>
#include <stdexcept>

namespace DBToolsEngine {

std::string LogNameFile(const std::string& databaseFile) {
    return databaseFile + "-logname";
}

namespace {

short RenameWith(const Reporter& report, const DBLogRenameInfo& info) {
    if (info.version != DB_TOOLS_VERSION_NUMBER || info.databaseFile == nullptr || info.logName == nullptr)
        return report.Fail(RESULT_BAD_RECORD, "The log-rename record is of another version or lacks a name.");

    Connection db;
    if (short result = OpenDatabase(report, info.databaseFile, db))
        return result;

    // Written whole beside the old name, then put in its place in one step:
    // the name kept is always the old one or the new one.
    const std::string nameFile = LogNameFile(NativePath(info.databaseFile));
    const std::string partial = nameFile + "." + NewRunTag() + ".partial";
    OutputFile file(partial);
    file.Write(std::string(info.logName) + "\n");
    std::string error;
    bool kept = file.Close() && RenameOver(partial, nameFile, error);
    if (!kept) {
        if (file.Created())
            RemoveOwnFile(partial, file.Identity(), error);
        return report.Fail(RESULT_WRITE_ERROR, Message("Cannot keep the log's name beside the database: " +
                                                       (file.Failed() ? file.Error() : error) +
                                                       ". Check that this user may write to the database's folder: ")
                                                   .Path(nameFile));
    }
    return EXIT_OKAY;
}

} // namespace

short RenameLog(const DBLogRenameInfo& info) {
    Reporter report(info.messageRoutine);
    try {
        return RenameWith(report, info);
    } catch (const std::bad_alloc&) {
        return report.Fail(RESULT_NO_MEMORY, "The log rename ran out of memory. Close other programs, then try again.");
    } catch (const std::exception& failure) {
        return report.Fail(RESULT_WRITE_ERROR, std::string("The log rename stopped: ") + failure.what() + ".");
    }
}

} // namespace DBToolsEngine
