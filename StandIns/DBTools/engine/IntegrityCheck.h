// IntegrityCheck.h - the integrity check that the rows of an unload must
// pass, run beside the unload where the database file allows it.
#pragma once

#include "EngineDatabase.h"

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace DBToolsEngine {

struct IntegrityPiece;
struct IntegrityOutcome;

// How finely the check is split. A connection of its own for every so
// many bytes of the file, up to as many as the machine has cores beside
// the unload's: each costs memory for its schema and its pages, which a
// small file does not repay. With one the check is SQLite's whole check.
// A table of more than `rowsPerRange` rows is split into ranges of about
// as many rows each.
struct IntegritySplit {
    long long bytesPerConnection = 256LL << 20;
    long long rowsPerRange = 1LL << 18;
};

// The split of an unload's check: IntegritySplit's own, unless a test set
// another (SetCheckSplit).
IntegritySplit UnloadSplit();

// The integrity check of the state that a connection's open read
// transaction sees. While that transaction holds its lock on a file with a
// rollback journal, no writer can commit, so other connections see the
// same state: the check runs on connections of their own, on threads of
// their own, while the unload reads its rows, and costs no time of the
// unload's. A file in WAL mode, where writers commit beside readers, is
// checked at once on the connection itself; so is one whose other
// connections cannot take their lock at once (a writer waiting to commit
// holds new readers off), once the unload has read its rows.
//
// Beside the unload the check of a large file is split into pieces that the
// connections take in turn, so that it lasts a fraction of its time on one:
// SQLite's quick check of the whole file (every page of every b-tree, and
// each row's form), and what the full check adds, an index that matches its
// table, for each table apart. A large table whose indexes hold only its
// columns is split further, by ranges of its rows: each range looks its
// rows up in every index, as SQLite's check does, and one more piece
// compares the count of entries of each index with the table's. A table
// with a unique or partial index, or one on an expression, is checked by
// SQLite's own check of the table.
class IntegrityCheck {
public:
    using Split = IntegritySplit;

    // `db` has a read transaction open that has read the database:
    // `nativePath` is its file, `name` the file as the caller wrote it.
    IntegrityCheck(sqlite3* db, const std::string& nativePath, const std::string& name, Split split = UnloadSplit());
    ~IntegrityCheck();

    IntegrityCheck(const IntegrityCheck&) = delete;
    IntegrityCheck& operator=(const IntegrityCheck&) = delete;

    // Whether the check runs beside the caller; otherwise it has run.
    bool Beside() const { return !m_connections.empty(); }

    // Waits for the check: what is wrong with the database (damage, or a
    // failure to read it), or nothing.
    std::optional<Message> Verdict();

    // How many pieces the check beside the caller was split into: 0 when it
    // runs on the caller's connection, 1 when it is not split.
    std::size_t Pieces() const;

private:
    bool Work(const std::string& nativePath);

    sqlite3* const m_db;
    const std::string m_name;
    std::vector<IntegrityPiece> m_pieces;
    std::vector<IntegrityOutcome> m_outcomes; // each written by the one connection that takes its piece
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_found{0};          // problems and failures so far: enough of them end the check
    std::atomic<bool> m_abandoned{false};         // no verdict is awaited: the pieces not begun are left
    std::vector<std::future<bool>> m_connections; // futures of std::async: their ends wait for the threads
    std::optional<Message> m_failure;
};

} // namespace DBToolsEngine
