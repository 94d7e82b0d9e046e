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
struct IntegrityTable;

// How finely the check is split. A connection of its own for every so
// many bytes of the file, up to as many as the machine has cores beside
// the unload's: each costs memory for its schema and its pages, which a
// small file does not repay. The scan of a table of more than
// `rowsPerRange` rows is split into ranges of about as many rows each.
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
// The check is made of pieces that the connections take in turn, so that a
// large file's lasts a fraction of its time on one: SQLite's quick check of
// the whole file (every page of every b-tree, and each row's form), and what
// the full check adds, an index that matches its table, for each table
// apart. SQLite's full check looks each row up in every index, which costs
// a read for each look-up where an index holds its keys in another order
// than the table its rows; here a digest of the entries that the rows make,
// from a scan of the table (split by ranges of rows when it is large), meets
// one of the entries that each index holds, from a scan of the index alone,
// which also holds them to their order and a unique key to itself (see
// IndexDigest.h). A partial index's digests take the rows that its
// condition holds for, and one on an expression the expression's values,
// which the index's scan reads from its entries; a table without rowid is
// read in the b-tree of its primary key. Where they disagree, SQLite's own
// check of the table tells what is wrong. A table with an index that a scan
// cannot read alone, or of a collation of the database's own, is checked by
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

    // How many pieces the check was made of.
    std::size_t Pieces() const;

    // How many tables' digests disagreed with their indexes', once the
    // verdict is known: SQLite's own check of each told what was wrong.
    std::size_t Disagreements() const { return m_disagreements; }

private:
    bool Work(const std::string& nativePath);
    // Runs the piece `piece` on `db`, unless enough is known already.
    void Take(sqlite3* db, std::size_t piece);
    // Runs every piece on `db`: the verdict.
    std::optional<Message> CheckOn(sqlite3* db);
    // Whether the digests of the table's rows and of its indexes' entries
    // are the same.
    bool Agrees(const IntegrityTable& table) const;
    // The verdict of the pieces run.
    std::optional<Message> Conclusion();

    sqlite3* const m_db;
    const std::string m_name;
    std::vector<IntegrityPiece> m_pieces;
    std::vector<IntegrityOutcome> m_outcomes; // each written by the one connection that takes its piece
    std::vector<IntegrityTable> m_tables;     // the tables that digests check, in the order of their pieces
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_found{0};          // problems and failures so far: enough of them end the check
    std::atomic<bool> m_abandoned{false};         // no verdict is awaited: the pieces not begun are left
    std::vector<std::future<bool>> m_connections; // futures of std::async: their ends wait for the threads
    std::optional<Message> m_failure;
    std::size_t m_disagreements = 0;
};

} // namespace DBToolsEngine
