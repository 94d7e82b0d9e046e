// EngineDatabase.h - opening the old database, and telling the caller what
// went wrong, as the tools do: one message through the record's callback.
#pragma once

#include "DBTools.h"
#include "Engine.h"
#include "SqliteHandles.h"

#include <string>

namespace DBToolsEngine {

using Sqlite::Connection;
using Sqlite::Prepare;
using Sqlite::Statement;

class Reporter {
public:
    explicit Reporter(DBMessageCallBack routine) : m_routine(routine) {}

    // Sends `message` and answers `result`.
    short Fail(short result, const std::string& message) const;

    // The last error of `db` while reading the database `name`: missing,
    // not a database, locked by another writer, or unreadable.
    short DatabaseFailure(sqlite3* db, const std::string& name) const;

private:
    DBMessageCallBack m_routine;
};

// A read-only connection to an existing database file, or null with `error`
// set. A file that is not a database opens all the same: its first read
// fails.
Connection OpenReadOnly(const std::string& nativePath, std::string& error);

// The text of a column of the current row, "" for NULL.
std::string ColumnText(sqlite3_stmt* statement, int column);

} // namespace DBToolsEngine
