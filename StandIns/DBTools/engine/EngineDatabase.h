// EngineDatabase.h - opening the old database, and telling the caller what
// went wrong, as the tools do: one message through the record's callback.
#pragma once

#include "DBTools.h"
#include "Engine.h"
#include "EngineFiles.h"
#include "SqliteHandles.h"

#include <cstddef>
#include <string>
#include <vector>

namespace DBToolsEngine {

using Sqlite::Connection;
using Sqlite::Prepare;
using Sqlite::Statement;

// The callers of the tools keep this many characters of a message.
constexpr std::size_t kMessageLimit = 1023;

// One message: what went wrong and what to do, then the paths it concerns,
// each in double quotes. When the whole would not fit kMessageLimit, the
// paths give way in their middle, so that none of the reason is lost; never
// inside an occurrence of `secret`, which the caller masks only where it
// stands whole.
class Message {
public:
    explicit Message(std::string text) { Text(std::move(text)); }
    Message& Text(std::string text);
    Message& Path(std::string path);
    std::string Fitted(std::size_t limit = kMessageLimit, const std::string& secret = std::string()) const;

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

    // The connection string's password: no shortened path cuts into it.
    void KeepWhole(std::string secret) { m_secret = std::move(secret); }

    // Sends `message`, which tells of something done, not of a failure.
    void Tell(const Message& message) const;
    // Sends `message` and answers `result`.
    short Fail(short result, const Message& message) const;
    short Fail(short result, const std::string& message) const { return Fail(result, Message(message)); }

    // The last error of `db` while reading the database `name`.
    short DatabaseFailure(sqlite3* db, const std::string& name) const;

private:
    DBMessageCallBack m_routine;
    std::string m_secret;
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

// What the database file is now: a file changed under the unload, cut short
// or replaced, has another state.
struct SourceState {
    FileIdentity identity;
    unsigned long long size = 0;
    long long modified = 0;
};
SourceState StateOf(const std::string& nativePath);

// The message for a database file that another program changed while it
// was read.
Message ChangedUnderTheUnload(const std::string& name);

// Opens the database file at `nativePath` read-only, for one thread, waiting
// for a lock that a writer holds with `busyTimeoutMs` tries a millisecond
// apart (longer where a sleep takes longer): SQLite's result, with `db` set
// even on failure when SQLite made a connection that holds the reason.
int OpenReadOnly(const std::string& nativePath, int busyTimeoutMs, Connection& db);

// How many times, in this process, a connection has waited for a lock, for
// tests.
long long LockWaits();

// The text of a column of the current row, "" for NULL.
std::string ColumnText(sqlite3_stmt* statement, int column);

} // namespace DBToolsEngine
