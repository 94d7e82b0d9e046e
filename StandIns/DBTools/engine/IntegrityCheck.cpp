// IntegrityCheck.cpp - the integrity check that the rows of an unload must
// pass.
#include "IntegrityCheck.h"
#include "SqlText.h"

#include <algorithm>
#include <thread>

namespace DBToolsEngine {

// One piece of the check, run on any connection that sees the state.
struct IntegrityPiece {
    enum class Kind {
        Pragma, // each row is a problem, but "ok"
        Range,  // each row is a row of the table and, for each index, whether it misses the row
        Counts, // one row: the table's count of rows, then each index's count of entries
    };
    explicit IntegrityPiece(std::string statement, Kind how = Kind::Pragma) : sql(std::move(statement)), kind(how) {}

    std::string sql; // a range binds its first and last rowid to ?1 and ?2
    Kind kind;
    long long first = 0;
    long long last = 0;
    std::vector<std::string> indexes;
    std::string rowOrdinal; // a range's statement for the place of a row in its table, bound to ?1
};

struct IntegrityOutcome {
    std::vector<std::string> problems;
    std::optional<Message> failure;
};

namespace {

using Piece = IntegrityPiece;
using Outcome = IntegrityOutcome;

// As many problems as a message can show.
constexpr std::size_t kIntegrityProblems = 3;
constexpr std::size_t kProblemLength = 200;

constexpr char kWholeCheck[] = "PRAGMA integrity_check(3)";
static_assert(kIntegrityProblems == 3, "the whole check shows as many problems as a message");

// The split that SetCheckSplit chose for the unloads.
std::atomic<long long> g_bytesPerConnection{IntegritySplit().bytesPerConnection};
std::atomic<long long> g_rowsPerRange{IntegritySplit().rowsPerRange};

// The unload's own thread reads the rows; the check takes as many others as
// the machine has cores beside it, up to this many.
constexpr unsigned kMostConnections = 4;

// Past this many ranges a table's ranges are only longer: each costs a
// statement, and more than enough keep every connection busy to the end.
constexpr long long kMostRanges = 64;

// Which name refers to the rowid of a table whose columns are `columns`: a
// column may take any of them. Empty when every one is taken.
std::string RowidName(const std::vector<std::string>& columns) {
    for (const char* name : {"rowid", "_rowid_", "oid"})
        if (std::none_of(columns.begin(), columns.end(),
                         [&](const std::string& column) { return sqlite3_stricmp(column.c_str(), name) == 0; }))
            return name;
    return std::string();
}

// The text column 0 of each row of `sql` with `argument` bound to ?1;
// false when it cannot be read.
bool Texts(sqlite3* db, const std::string& sql, const std::string& argument, std::vector<std::string>& texts) {
    Statement statement = Prepare(db, sql);
    if (!statement)
        return false;
    sqlite3_bind_text(statement.get(), 1, argument.data(), static_cast<int>(argument.size()), SQLITE_TRANSIENT);
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
        texts.push_back(ColumnText(statement.get(), 0));
    return step == SQLITE_DONE;
}

// The statement that finds the entry of the current row of `t` in `index`
// of `table`, an index that holds only columns of its table, each as the
// table holds it, and one entry for each row: false for any other index,
// one that is unique (its check compares neighbouring entries), partial, or
// holds an expression.
bool LookupOf(sqlite3* db, const std::string& table, const std::string& index, const std::string& rowid,
              std::string& lookup) {
    Statement columns = Prepare(db, "SELECT cid, name, coll FROM pragma_index_xinfo(?1) WHERE key");
    if (!columns)
        return false;
    sqlite3_bind_text(columns.get(), 1, index.data(), static_cast<int>(index.size()), SQLITE_TRANSIENT);
    lookup = "SELECT 1 FROM " + table + " AS i INDEXED BY " + QuoteIdentifier(index) + " WHERE ";
    int step;
    while ((step = sqlite3_step(columns.get())) == SQLITE_ROW) {
        if (sqlite3_column_int(columns.get(), 0) < 0)
            return false;
        // The index's own collation: compared by the column's, the lookup
        // could not use the index, and would find what the index does not.
        const std::string column = QuoteIdentifier(ColumnText(columns.get(), 1));
        lookup +=
            "i." + column + " IS t." + column + " COLLATE " + QuoteIdentifier(ColumnText(columns.get(), 2)) + " AND ";
    }
    lookup += "i." + rowid + " = t." + rowid;
    return step == SQLITE_DONE;
}

// The pieces that check the rows of `table` against its indexes by ranges,
// with the statements `lookups` that find a row in each of `indexes`.
// Nothing when the table is too small to split.
std::vector<Piece> Ranges(sqlite3* db, const std::string& table, const std::string& rowid,
                          const std::vector<std::string>& indexes, const std::vector<std::string>& lookups,
                          long long rowsPerRange) {
    Statement span = Prepare(db, "SELECT min(" + rowid + "), max(" + rowid + ") FROM " + table);
    if (!span || sqlite3_step(span.get()) != SQLITE_ROW || sqlite3_column_type(span.get(), 0) == SQLITE_NULL)
        return {};
    const long long first = sqlite3_column_int64(span.get(), 0);
    // The difference of any two rowids fits an unsigned 64-bit number.
    const unsigned long long rows =
        static_cast<unsigned long long>(sqlite3_column_int64(span.get(), 1)) - static_cast<unsigned long long>(first);
    const unsigned long long ranges = std::min<unsigned long long>(
        rows / static_cast<unsigned long long>(rowsPerRange) + 1, static_cast<unsigned long long>(kMostRanges));
    if (ranges < 2)
        return {};

    // count(*) counts a table's own b-tree even with INDEXED BY; a term on
    // the rowid, always true, makes it a count of the index's entries.
    Piece counts("SELECT (SELECT count(*) FROM " + table + " NOT INDEXED)", Piece::Kind::Counts);
    Piece range("SELECT t." + rowid, Piece::Kind::Range);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        counts.sql += ", (SELECT count(*) FROM " + table + " AS i INDEXED BY " + QuoteIdentifier(indexes[i]) +
                      " WHERE i." + rowid + " IS NOT NULL)";
        range.sql += ", NOT EXISTS (" + lookups[i] + ")";
    }
    range.sql += " FROM " + table + " AS t NOT INDEXED WHERE t." + rowid + " BETWEEN ?1 AND ?2";
    range.rowOrdinal = "SELECT count(*) FROM " + table + " NOT INDEXED WHERE " + rowid + " <= ?1";
    counts.indexes = range.indexes = indexes;

    std::vector<Piece> pieces{counts};
    const unsigned long long length = rows / ranges + 1;
    for (unsigned long long from = 0;; from += length) {
        const unsigned long long to = rows - from < length ? rows : from + length - 1;
        range.first = static_cast<long long>(static_cast<unsigned long long>(first) + from);
        range.last = static_cast<long long>(static_cast<unsigned long long>(first) + to);
        pieces.push_back(range);
        if (to == rows)
            break;
    }
    return pieces;
}

// Appends the pieces of the check of `table` beyond the quick check's: none
// for a table without indexes; SQLite's own check of the table where it
// cannot be split. False when the schema cannot be read.
bool PlanTable(sqlite3* db, const std::string& table, bool withoutRowid, long long rowsPerRange,
               std::vector<Piece>& pieces) {
    Statement indexList = Prepare(db, "SELECT name, \"unique\" OR partial FROM pragma_index_list(?1)");
    if (!indexList)
        return false;
    sqlite3_bind_text(indexList.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    std::vector<std::string> indexes;
    bool plain = !withoutRowid;
    int step;
    while ((step = sqlite3_step(indexList.get())) == SQLITE_ROW) {
        indexes.push_back(ColumnText(indexList.get(), 0));
        plain = plain && sqlite3_column_int(indexList.get(), 1) == 0;
    }
    if (step != SQLITE_DONE)
        return false;
    if (indexes.empty())
        return true;

    const std::string quoted = QuoteIdentifier(table);
    std::vector<std::string> columns;
    if (!Texts(db, "SELECT name FROM pragma_table_xinfo(?1)", table, columns))
        return false;
    const std::string rowid = RowidName(columns);
    std::vector<std::string> lookups(indexes.size());
    for (std::size_t i = 0; plain && i < indexes.size(); ++i)
        plain = !rowid.empty() && LookupOf(db, quoted, indexes[i], rowid, lookups[i]);
    std::vector<Piece> ranges =
        plain ? Ranges(db, quoted, rowid, indexes, lookups, rowsPerRange) : std::vector<Piece>();
    if (ranges.empty())
        ranges.push_back(Piece("PRAGMA integrity_check(" + quoted + ")"));
    pieces.insert(pieces.end(), ranges.begin(), ranges.end());
    return true;
}

// The pieces of the whole check: the quick check of the whole file, which
// alone sees a page that two b-trees share or none uses, then what the
// full check adds, table by table. A schema that cannot be read is checked
// whole.
std::vector<Piece> Plan(sqlite3* db, long long rowsPerRange) {
    std::vector<Piece> pieces{Piece("PRAGMA quick_check(" + std::to_string(kIntegrityProblems) + ")")};
    // A virtual table's shadow tables are b-trees of the file as any other.
    Statement tables =
        Prepare(db, "SELECT name, wr FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', 'shadow')");
    int step = SQLITE_ERROR;
    while (tables && (step = sqlite3_step(tables.get())) == SQLITE_ROW)
        if (!PlanTable(db, ColumnText(tables.get(), 0), sqlite3_column_int(tables.get(), 1) != 0, rowsPerRange, pieces))
            break;
    if (step != SQLITE_DONE)
        return {Piece(kWholeCheck)};
    return pieces;
}

// The place of the row `rowid` among the rows of its table, from 1, which
// SQLite's own check names a row by.
std::string RowOrdinal(sqlite3* db, const Piece& piece, long long rowid) {
    Statement ordinal = Prepare(db, piece.rowOrdinal);
    if (!ordinal)
        return std::to_string(rowid);
    sqlite3_bind_int64(ordinal.get(), 1, rowid);
    return sqlite3_step(ordinal.get()) == SQLITE_ROW ? std::to_string(sqlite3_column_int64(ordinal.get(), 0))
                                                     : std::to_string(rowid);
}

// Runs `piece` on `db`: its problems in SQLite's words, at most as many as a
// message shows, or why it could not run.
Outcome Run(sqlite3* db, const Piece& piece, const std::string& name) {
    Outcome outcome;
    Statement statement = Prepare(db, piece.sql);
    if (!statement) {
        outcome.failure = DatabaseProblem(db, name);
        return outcome;
    }
    if (piece.kind == Piece::Kind::Range) {
        sqlite3_bind_int64(statement.get(), 1, piece.first);
        sqlite3_bind_int64(statement.get(), 2, piece.last);
    }
    sqlite3_stmt* row = statement.get();
    int step = SQLITE_DONE;
    while (outcome.problems.size() < kIntegrityProblems && (step = sqlite3_step(row)) == SQLITE_ROW) {
        switch (piece.kind) {
        case Piece::Kind::Pragma:
            if (ColumnText(row, 0) != "ok")
                outcome.problems.push_back(ColumnText(row, 0));
            break;
        case Piece::Kind::Range:
            for (std::size_t i = 0; i < piece.indexes.size(); ++i)
                if (sqlite3_column_int(row, static_cast<int>(i) + 1) != 0)
                    outcome.problems.push_back("row " + RowOrdinal(db, piece, sqlite3_column_int64(row, 0)) +
                                               " missing from index " + piece.indexes[i]);
            break;
        case Piece::Kind::Counts:
            for (std::size_t i = 0; i < piece.indexes.size(); ++i)
                if (sqlite3_column_int64(row, static_cast<int>(i) + 1) != sqlite3_column_int64(row, 0))
                    outcome.problems.push_back("wrong # of entries in index " + piece.indexes[i]);
            break;
        }
    }
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        outcome.failure = DatabaseProblem(db, name);
    outcome.problems.resize(std::min(outcome.problems.size(), kIntegrityProblems));
    return outcome;
}

// The message for the problems `found`, or nothing when there are none.
std::optional<Message> Damaged(const std::vector<std::string>& found, const std::string& name) {
    std::string problems;
    for (std::size_t i = 0; i < found.size() && i < kIntegrityProblems; ++i) {
        std::string problem = found[i];
        if (problem.size() > kProblemLength)
            problem = problem.substr(0, kProblemLength) + "...";
        problems += (problems.empty() ? "" : "; ") + CommentText(problem);
    }
    if (problems.empty())
        return std::nullopt;
    return Message("The database is damaged (" + problems +
                   "). Its rows cannot be trusted: repair it, or unload a good copy: ")
        .Path(name);
}

// The whole check on `db` alone.
std::optional<Message> Check(sqlite3* db, const std::string& name) {
    Outcome outcome = Run(db, Piece(kWholeCheck), name);
    return outcome.failure ? outcome.failure : Damaged(outcome.problems, name);
}

// The number that `sql` answers, 0 when it cannot be read.
long long Number(sqlite3* db, const char* sql) {
    Statement statement = Prepare(db, sql);
    return statement && sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : 0;
}

bool InWalMode(sqlite3* db) {
    Statement mode = Prepare(db, "PRAGMA journal_mode");
    return !mode || sqlite3_step(mode.get()) != SQLITE_ROW || ColumnText(mode.get(), 0) == "wal";
}

} // namespace

IntegritySplit UnloadSplit() {
    IntegritySplit split;
    split.bytesPerConnection = g_bytesPerConnection;
    split.rowsPerRange = g_rowsPerRange;
    return split;
}

void SetCheckSplit(long long bytesPerConnection, long long rowsPerRange) {
    const bool given = bytesPerConnection > 0 && rowsPerRange > 0;
    g_bytesPerConnection = given ? bytesPerConnection : IntegritySplit().bytesPerConnection;
    g_rowsPerRange = given ? rowsPerRange : IntegritySplit().rowsPerRange;
}

IntegrityCheck::IntegrityCheck(sqlite3* db, const std::string& nativePath, const std::string& name, Split split)
    : m_db(db), m_name(name) {
    if (InWalMode(db)) {
        m_failure = Check(db, name);
        return;
    }
    const long long bytes = Number(db, "PRAGMA page_count") * Number(db, "PRAGMA page_size");
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 2u) - 1;
    const std::size_t connections = static_cast<std::size_t>(
        std::min<long long>(std::min(cores, kMostConnections), bytes / split.bytesPerConnection + 1));
    m_pieces = connections > 1 ? Plan(db, split.rowsPerRange) : std::vector<Piece>{Piece(kWholeCheck)};
    m_outcomes.resize(m_pieces.size());
    for (std::size_t i = 0; i < std::min(connections, m_pieces.size()); ++i)
        m_connections.push_back(std::async(std::launch::async, [this, nativePath] { return Work(nativePath); }));
}

std::size_t IntegrityCheck::Pieces() const {
    return m_pieces.size();
}

IntegrityCheck::~IntegrityCheck() {
    m_abandoned = true;
}

// Takes pieces until none is left: false when this connection cannot see
// the state, and leaves them to the others.
bool IntegrityCheck::Work(const std::string& nativePath) {
    // No waiting for the lock: the caller's connection can check instead.
    Connection own;
    // SQLite's own page cache, no smaller: the check looks each row up in
    // every index of its table, and where the table holds an index's keys
    // in scattered order, a cache smaller than the index misses on nearly
    // every look-up and reads the index again and again.
    if (OpenReadOnly(nativePath, 0, own) != SQLITE_OK ||
        sqlite3_exec(own.get(), "BEGIN; PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    for (std::size_t piece; (piece = m_next++) < m_pieces.size();) {
        // Enough is known of a damaged file.
        if (m_abandoned || m_found >= kIntegrityProblems)
            continue;
        Outcome& outcome = m_outcomes[piece];
        outcome = Run(own.get(), m_pieces[piece], m_name);
        m_found += outcome.failure ? kIntegrityProblems : outcome.problems.size();
    }
    return true;
}

std::optional<Message> IntegrityCheck::Verdict() {
    if (m_connections.empty())
        return m_failure;
    bool checked = false;
    for (std::future<bool>& connection : m_connections)
        checked = connection.get() || checked;
    m_connections.clear();
    if (!checked)
        return m_failure = Check(m_db, m_name);
    // A piece that could not be read tells why, as the whole check would
    // have; otherwise the problems come in the order of the pieces.
    std::vector<std::string> problems;
    for (Outcome& outcome : m_outcomes) {
        if (outcome.failure)
            return m_failure = std::move(outcome.failure);
        problems.insert(problems.end(), outcome.problems.begin(), outcome.problems.end());
    }
    return m_failure = Damaged(problems, m_name);
}

} // namespace DBToolsEngine
