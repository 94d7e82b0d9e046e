// Engine.h - the stand-in tools' own work on real databases, with SQLite as
// the old engine: the unload writes a reload script that the sqlite3 shell
// runs, and the log rename keeps the log's name beside the database file.
//
// Problems reach the caller as the tools report them: one message through
// the record's callback, then a result other than 0.
#pragma once

#include "DBTools.h"

#include <string>

namespace DBToolsEngine {

// The results the engine answers besides EXIT_OKAY. There is no 3: callers
// of the log rename take 3 for a success with a warning.
enum Result : short {
    RESULT_BAD_RECORD = 1,     // a record field the operation needs is missing or of another version
    RESULT_NO_CONNECTION = 2,  // the connection string names no database that can be reached
    RESULT_DATABASE_ERROR = 4, // the database file is missing, not a database, locked or unreadable
    RESULT_UNSUPPORTED = 5,    // the database holds what a reload script cannot recreate
    RESULT_WRITE_ERROR = 6,    // a file of the unload or of the rename could not be written
    RESULT_NO_MEMORY = 7,      // the process could not get the memory that the work needs
};

// No exception leaves either: a failure to get memory, or any other, is
// answered as a failure with its message.
short Unload(const DBUnloadInfo& info);
short RenameLog(const DBLogRenameInfo& info);

// The longest INSERT the unload writes, for tests; negative for SQLite's
// own limit on the length of a statement.
void SetStatementLimit(long long bytes);

// Makes the engine's SQLite fail as out of memory once it holds `bytes` more
// than it holds now, for tests; negative for no limit.
void SetMemoryLimit(long long bytes);

// The file beside the database where the rename keeps the log's name.
std::string LogNameFile(const std::string& databaseFile);

} // namespace DBToolsEngine
