// Engine.h - the stand-in tools' own work on real databases, with SQLite as
// the old engine: the unload writes a reload script that the sqlite3 shell
// runs, and the log rename keeps the log's name beside the database file.
//
// Problems reach the caller as the tools report them: one message through
// the record's callback, then a result other than 0 (DBToolsResults.h).
#pragma once

#include "DBTools.h"
#include "DBToolsResults.h"

#include <string>

namespace DBToolsEngine {

// No exception leaves either: a failure to get memory, or any other, is
// answered as a failure with its message.
short Unload(const DBUnloadInfo& info);
short RenameLog(const DBLogRenameInfo& info);

// The longest INSERT the unload writes, for tests; negative for SQLite's
// own limit on the length of a statement.
void SetStatementLimit(long long bytes);

// How many rows an INSERT of the unload holds at most, and how many bytes,
// its ";" included: a row longer than that goes in an INSERT of its own.
// The reload gains little past a few dozen rows a statement, and a long
// statement costs the shell memory for its text and its compilation.
struct InsertCaps {
    long long rows;
    long long bytes;
};
constexpr InsertCaps kInsertCaps{256, 64 * 1024};

// Other caps for tests; values that are not positive restore kInsertCaps.
void SetInsertCaps(long long rows, long long bytes);

// Makes the engine's SQLite fail as out of memory once it holds `bytes` more
// than it holds now, for tests; negative for no limit.
void SetMemoryLimit(long long bytes);

// The split of the source check, for tests: a connection of its own for
// every `bytesPerConnection` bytes of the database file (as many as the
// machine's cores allow), and the scan of a table in ranges of about
// `rowsPerRange` rows; values that are not positive restore the check's own.
void SetCheckSplit(long long bytesPerConnection, long long rowsPerRange);

// What the engine's connections have read from the database files they
// opened since the process began, for tests: the bytes, and the read calls
// that reached the files. Pages read through a mapping, as on Windows
// itself, are not among them.
struct SourceReads {
    long long bytes;
    long long calls;
};
SourceReads SourceReadsSoFar();

// The file beside the database where the rename keeps the log's name.
std::string LogNameFile(const std::string& databaseFile);

} // namespace DBToolsEngine
