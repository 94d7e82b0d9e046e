// EngineDatabase.h - opening the old database, and telling the caller what
// went wrong, as the tools do: one message through the record's callback.
#pragma once

#include "DBTools.h"
#include "Engine.h"
#include "SqliteHandles.h"

#include <cstddef>
#include <string>
#include <vector>

namespace DBToolsEngine {

using Sqlite::Connection;
using Sqlite::Prepare;
using Sqlite::Statement;

// The callers of the tools keep this many characters of a message.
constexpr std::size_t MESSAGE_LIMIT = 1023;

// One message: what went wrong and what to do, then the paths it concerns,
// each in double quotes. When the whole would not fit MESSAGE_LIMIT, the
// paths give way in their middle, so that none of the reason is lost.
class Message {
public:
    explicit Message(std::string text) { Text(std::move(text)); }
    Message& Text(std::string text);
    Message& Path(std::string path);
    std::string Fitted(std::size_t limit = MESSAGE_LIMIT) const;

private:
    struct Piece {
        std::string text;
        bool isPath;
    };
    std::vector<Piece> m_pieces;
};

class Reporter {
public:
    explicit Reporter(DBMessageCallBack routine) : m_routine(routine) {}

    // Sends `message` and answers `result`.
    short Fail(short result, const Message& message) const;
    short Fail(short result, const std::string& message) const { return Fail(result, Message(message)); }

    // The last error of `db` while reading the database `name`.
    short DatabaseFailure(sqlite3* db, const std::string& name) const;

private:
    DBMessageCallBack m_routine;
};

// What the last error of `db` while reading the database `name` means: not
// a database, damaged, locked by another writer, waiting for a roll-back, or
// unreadable.
Message DatabaseProblem(sqlite3* db, const std::string& name);

// Opens the database file `name` (as the caller wrote it) read-only and reads
// its schema once: EXIT_OKAY with `db` set, or the failure reported. A name
// that cannot be a file, a missing file and one shorter than a database's
// header are refused before SQLite sees them: SQLite would take them for new
// empty databases.
short OpenDatabase(const Reporter& report, const std::string& name, Connection& db);

// Opens the database file at `nativePath` read-only, for one thread, waiting
// at most `busyTimeoutMs` for a lock: SQLite's result, with `db` set even on
// failure when SQLite made a connection that holds the reason.
int OpenReadOnly(const std::string& nativePath, int busyTimeoutMs, Connection& db);

// The text of a column of the current row, "" for NULL.
std::string ColumnText(sqlite3_stmt* statement, int column);

} // namespace DBToolsEngine
