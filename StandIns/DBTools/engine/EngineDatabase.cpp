// EngineDatabase.cpp - opening the old database, and telling the caller what
// went wrong.
#include "EngineDatabase.h"
#include "EngineFiles.h"
#include "EnginePaths.h"
#include "ReadAheadFile.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace DBToolsEngine {
namespace {

// A writer that holds the database briefly is waited for; one that keeps
// it fails the unload.
constexpr int kBusyTimeoutMs = 1000;

std::atomic<long long> g_lockWaits{0};

// The wait for a lock that a writer holds: a try every millisecond, as many
// as the wait has milliseconds. A writer that commits back to back leaves a
// new reader only the moments between two commits; SQLite's own wait, some
// twenty tries in a second at gaps that grow to 100 ms, missed them all in
// about one unload of six beside such a writer. Counted in tries, the wait
// keeps its chances on a loaded machine, where a sleep takes longer.
int WaitForLock(void* tries, int triedBefore) {
    if (triedBefore >= static_cast<int>(reinterpret_cast<std::intptr_t>(tries)))
        return 0;
    ++g_lockWaits;
    sqlite3_sleep(1);
    return 1;
}

// How much of a database file is read through a mapping.
constexpr long long kMappedBytes = 256LL * 1024 * 1024;

// The first bytes of every database file: its header.
constexpr unsigned long long kDatabaseHeaderSize = 100;

constexpr char kEllipsis[] = "...";

// `path` in at most `room` characters: its start and its end, which name the
// drive and the file, around "...". A cut through an occurrence of `secret`
// would leave a piece of it that no longer reads as the secret: the cut
// widens to take the whole occurrence.
std::string Shortened(const std::string& path, std::size_t room, const std::string& secret) {
    if (path.size() <= room)
        return path;
    const std::size_t kept = room > sizeof kEllipsis ? room - (sizeof kEllipsis - 1) : 0;
    std::size_t cutFrom = kept / 3;
    std::size_t cutTo = path.size() - (kept - cutFrom);
    for (bool widened = !secret.empty(); widened;) {
        widened = false;
        for (std::size_t at = path.find(secret); at != std::string::npos; at = path.find(secret, at + 1)) {
            const std::size_t end = at + secret.size();
            if (at < cutFrom && end > cutFrom) {
                cutFrom = at;
                widened = true;
            }
            if (at < cutTo && end > cutTo) {
                cutTo = end;
                widened = true;
            }
        }
    }
    return path.substr(0, cutFrom) + kEllipsis + path.substr(cutTo);
}

Message NotADatabase(const std::string& why, const std::string& name) {
    return Message("Not a database: " + why + " Check that the path names the database file itself: ").Path(name);
}

// Whether the database file's header says it is in WAL mode: its read and
// write versions are 2.
bool InWalMode(const std::string& nativePath) {
    std::ifstream file(ToPath(nativePath), std::ios::binary);
    char header[20] = {};
    return file.read(header, sizeof header) && header[18] == 2 && header[19] == 2;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

} // namespace

Message& Message::Text(std::string text) {
    m_pieces.push_back({std::move(text), false});
    return *this;
}

Message& Message::Path(std::string path) {
    m_pieces.push_back({std::move(path), true});
    return *this;
}

std::string Message::Fitted(std::size_t limit, const std::string& secret) const {
    std::size_t fixed = 0;
    std::size_t paths = 0;
    std::size_t pathLength = 0;
    for (const Piece& piece : m_pieces) {
        fixed += piece.isPath ? 2 : piece.text.size();
        paths += piece.isPath ? 1 : 0;
        pathLength += piece.isPath ? piece.text.size() : 0;
    }
    const bool fits = fixed + pathLength <= limit;
    const std::size_t room = paths > 0 && fixed < limit ? (limit - fixed) / paths : 0;
    std::string text;
    for (const Piece& piece : m_pieces)
        text += piece.isPath ? "\"" + (fits ? piece.text : Shortened(piece.text, room, secret)) + "\"" : piece.text;
    return text;
}

void Reporter::Tell(const Message& message) const {
    if (m_routine != nullptr) {
        // The callback gets writable text, as the tools give it.
        std::string text = message.Fitted(kMessageLimit, m_secret);
        m_routine(&text[0]);
    }
}

short Reporter::Fail(short result, const Message& message) const {
    Tell(message);
    return result;
}

short Reporter::DatabaseFailure(sqlite3* db, const std::string& name) const {
    return Fail(RESULT_DATABASE_ERROR, DatabaseProblem(db, name));
}

SourceState StateOf(const std::string& nativePath) {
    SourceState state;
    std::error_code error;
    state.identity = TargetIdentityOf(nativePath);
    state.size = std::filesystem::file_size(ToPath(nativePath), error);
    if (error)
        state.size = 0;
    const auto modified = std::filesystem::last_write_time(ToPath(nativePath), error);
    state.modified = error ? 0 : static_cast<long long>(modified.time_since_epoch().count());
    return state;
}

Message ChangedUnderTheUnload(const std::string& name) {
    return Message("The database file changed while it was unloaded: another program cut it short, replaced it or "
                   "wrote to it. What was read cannot be trusted; let that program finish, then unload again: ")
        .Path(name);
}

Message DatabaseProblem(sqlite3* db, const std::string& name) {
    const std::string reason = sqlite3_errmsg(db);
    if (sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK)
        return Message("The database holds a transaction that was cut off and must be rolled back first. Open the "
                       "database once with its own program, which rolls the transaction back, then unload it "
                       "again: ")
            .Path(name);
    switch (sqlite3_errcode(db)) {
    case SQLITE_NOTADB:
        return NotADatabase(reason + ".", name);
    case SQLITE_CORRUPT:
        return Message("The database is damaged: " + reason + ". Repair it, or unload a good copy: ").Path(name);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Message("The database is locked by another program that writes to it: " + reason +
                       ". Let that program finish or close it, then try again: ")
            .Path(name);
    case SQLITE_NOMEM:
        return Message("There was not enough memory to read the database: " + reason +
                       ". Close other programs, or unload on a machine with more memory: ")
            .Path(name);
    case SQLITE_CANTOPEN:
        if (InWalMode(NativePath(name.c_str())) && KindOf(NativePath(name.c_str()) + "-shm") == PathKind::Missing)
            return Message("The database is in WAL mode, and a reader must make its -shm file beside it, which "
                           "this user may not do in its folder: " +
                           reason +
                           ". Let this user write in the database's folder, or unload a copy of the database "
                           "and its -wal file from a folder this user may write: ")
                .Path(name);
        break;
    default:
        break;
    }
    if (StartsWith(reason, "no such collation sequence"))
        return Message("The database uses a collation that these tools do not have: " + reason +
                       ". Unload a copy whose tables and indexes use only SQLite's own collations (BINARY, NOCASE, "
                       "RTRIM): ")
            .Path(name);
    if (reason == "unsupported file format")
        return Message("The database is in a file format that these tools cannot read: " + reason +
                       ". Open it with the program that wrote it and unload a copy in an older format, or use "
                       "newer tools: ")
            .Path(name);
    return Message("Cannot read the database: " + reason +
                   ". Check that the file exists and that this user may read it: ")
        .Path(name);
}

short OpenDatabase(const Reporter& report, const std::string& name, Connection& db) {
    if (name.empty() || name == ":memory:")
        return report.Fail(RESULT_DATABASE_ERROR, NotADatabase("no database file is named.", name));
    const std::string nativePath = NativePath(name.c_str());
    std::error_code error;
    const unsigned long long size = std::filesystem::file_size(ToPath(nativePath), error);
    if (error)
        return report.Fail(RESULT_DATABASE_ERROR, Message("Cannot open the database file: " + error.message() +
                                                          ". Check the path, and that this user may read the file: ")
                                                      .Path(name));
    if (size < kDatabaseHeaderSize)
        return report.Fail(RESULT_DATABASE_ERROR,
                           NotADatabase("the file holds " + std::to_string(size) +
                                            " bytes, fewer than a database's header of " +
                                            std::to_string(kDatabaseHeaderSize) +
                                            ". It may be a copy that did not complete; copy the database again.",
                                        name));

    Connection connection;
    if (int opened = OpenReadOnly(nativePath, kBusyTimeoutMs, connection))
        return report.Fail(RESULT_DATABASE_ERROR,
                           Message(std::string("Cannot open the database file: ") +
                                   (connection ? sqlite3_errmsg(connection.get()) : sqlite3_errstr(opened)) +
                                   ". Check the path, and that this user may read the file: ")
                               .Path(name));
    // The first read finds a file that is not a database, a lock or a
    // transaction left to roll back.
    if (sqlite3_exec(connection.get(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
        return report.DatabaseFailure(connection.get(), name);
    db = std::move(connection);
    return EXIT_OKAY;
}

long long LockWaits() {
    return g_lockWaits;
}

int OpenReadOnly(const std::string& nativePath, int busyTimeoutMs, Connection& db) {
    sqlite3* handle = nullptr;
    // No URI flag: a file name that begins with "file:" stays a file name.
    // One thread uses the connection: SQLite's lock around each call would
    // only cost time. The file is read ahead in large pieces: one read call
    // for each page is what an unload under Wine spent most of its time on.
    const int opened = sqlite3_open_v2(SqliteFileName(nativePath).c_str(), &handle,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, ReadAheadVfs());
    db.reset(handle);
    if (opened != SQLITE_OK)
        return opened;
    sqlite3_busy_handler(handle, WaitForLock, reinterpret_cast<void*>(static_cast<std::intptr_t>(busyTimeoutMs)));
    // Where a mapped file cannot be cut short, pages are read through a
    // mapping of it, not one read call each: fewer calls, and the mapped
    // pages are the file's own, which the system drops at will, so the
    // unload's private memory stays flat. Past the bound, pages are read.
    // Elsewhere a file cut short under the mapping would end the process
    // with a signal, where a read reports the damage.
    const long long mapped = MappedReadsAreSafe() ? kMappedBytes : 0;
    sqlite3_exec(handle, ("PRAGMA mmap_size=" + std::to_string(mapped)).c_str(), nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, column))
                           : std::string();
}

} // namespace DBToolsEngine
