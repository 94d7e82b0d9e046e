// IntegrityCheck.cpp - the integrity check that the rows of an unload must
// pass.
#include "IntegrityCheck.h"
#include "IndexDigest.h"
#include "SqlText.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>

namespace DBToolsEngine {

// One piece of the check, run on any connection that sees the state.
struct IntegrityPiece {
    enum class Kind {
        Pragma,  // each row is a problem, but "ok"
        Digests, // one row of digests of entries (IndexDigest.h)
    };
    explicit IntegrityPiece(std::string statement, Kind how = Kind::Pragma) : sql(std::move(statement)), kind(how) {}

    std::string sql; // a range of rows binds its first and last rowid to ?1 and ?2
    Kind kind;
    bool ranged = false;
    long long first = 0;
    long long last = 0;
};

struct IntegrityOutcome {
    std::vector<std::string> problems;
    std::vector<std::optional<std::uint64_t>> digests; // none where the entries were out of order
    std::optional<Message> failure;
};

// A table whose indexes digests check: its pieces, from m_pieces[first] on,
// first `rows` that read its rows, each the digests of every index's
// entries as a range of the rows makes them, then one for each index in
// turn, the digest of the entries that the index holds; and SQLite's own
// check of the table, which tells what is wrong where they disagree.
struct IntegrityTable {
    std::size_t first;
    std::size_t rows;
    std::size_t indexes;
    std::string check;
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

// The entries of `index`, of a table whose rowid reads as `rowid`: the
// columns that make each, as the table's rows hold them, and the order
// that dbtools_entries holds them to. False for an index on an expression,
// or of a collation that the digests do not know.
bool EntriesOf(sqlite3* db, const std::string& index, bool unique, const std::string& rowid, std::string& columns,
               std::string& order) {
    Statement xinfo = Prepare(db, "SELECT cid, name, desc, coll, key FROM pragma_index_xinfo(?1)");
    if (!xinfo)
        return false;
    sqlite3_bind_text(xinfo.get(), 1, index.data(), static_cast<int>(index.size()), SQLITE_TRANSIENT);
    std::vector<EntryColumn> entry;
    int step;
    while ((step = sqlite3_step(xinfo.get())) == SQLITE_ROW) {
        const int cid = sqlite3_column_int(xinfo.get(), 0);
        if (cid == -2 || (cid == -1 && rowid.empty()))
            return false;
        columns += (columns.empty() ? "" : ", ") + (cid == -1 ? rowid : QuoteIdentifier(ColumnText(xinfo.get(), 1)));
        entry.push_back({ColumnText(xinfo.get(), 3), sqlite3_column_int(xinfo.get(), 2) != 0,
                         sqlite3_column_int(xinfo.get(), 4) != 0});
    }
    order = EntryOrder(unique, entry);
    return step == SQLITE_DONE && !order.empty();
}

// The ranges of rowids that split the rows of `table`, of about
// `rowsPerRange` rows each: none when the table is too small to split.
std::vector<std::pair<long long, long long>> Ranges(sqlite3* db, const std::string& table, const std::string& rowid,
                                                    long long rowsPerRange) {
    // Apart, each reads one end of the table's b-tree; together, min() and
    // max() read all of it.
    Statement span = Prepare(db, "SELECT (SELECT min(" + rowid + ") FROM " + table + "), (SELECT max(" + rowid +
                                     ") FROM " + table + ")");
    if (!span || sqlite3_step(span.get()) != SQLITE_ROW || sqlite3_column_type(span.get(), 0) == SQLITE_NULL)
        return {};
    const long long first = sqlite3_column_int64(span.get(), 0);
    // The difference of any two rowids fits an unsigned 64-bit number.
    const unsigned long long rows =
        static_cast<unsigned long long>(sqlite3_column_int64(span.get(), 1)) - static_cast<unsigned long long>(first);
    const unsigned long long count = std::min<unsigned long long>(
        rows / static_cast<unsigned long long>(rowsPerRange) + 1, static_cast<unsigned long long>(kMostRanges));
    if (count < 2)
        return {};
    std::vector<std::pair<long long, long long>> ranges;
    const unsigned long long length = rows / count + 1;
    for (unsigned long long from = 0;; from += length) {
        const unsigned long long to = rows - from < length ? rows : from + length - 1;
        ranges.emplace_back(static_cast<long long>(static_cast<unsigned long long>(first) + from),
                            static_cast<long long>(static_cast<unsigned long long>(first) + to));
        if (to == rows)
            return ranges;
    }
}

// Appends the pieces of the check of `table` beyond the quick check's: none
// for a table without indexes. Where digests can tell what each index
// holds, a scan of the table (in ranges of rows, when it is large) and one
// of each index; elsewhere SQLite's own check of the table: a table without
// rowid, a partial index, one on an expression or of a collation of the
// database's own. False when the schema cannot be read.
bool PlanTable(sqlite3* db, const std::string& table, bool withoutRowid, long long rowsPerRange,
               std::vector<Piece>& pieces, std::vector<IntegrityTable>& tables) {
    Statement indexList = Prepare(db, "SELECT name, \"unique\", partial FROM pragma_index_list(?1)");
    if (!indexList)
        return false;
    sqlite3_bind_text(indexList.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    std::vector<std::string> indexes;
    std::vector<bool> unique;
    bool digests = !withoutRowid;
    int step;
    while ((step = sqlite3_step(indexList.get())) == SQLITE_ROW) {
        indexes.push_back(ColumnText(indexList.get(), 0));
        unique.push_back(sqlite3_column_int(indexList.get(), 1) != 0);
        digests = digests && sqlite3_column_int(indexList.get(), 2) == 0;
    }
    if (step != SQLITE_DONE)
        return false;
    if (indexes.empty())
        return true;

    const std::string quoted = QuoteIdentifier(table);
    const std::string ownCheck = "PRAGMA integrity_check(" + quoted + ")";
    std::vector<std::string> columns;
    if (!Texts(db, "SELECT name FROM pragma_table_xinfo(?1)", table, columns))
        return false;
    const std::string rowid = RowidName(columns);
    std::vector<std::string> entries(indexes.size());
    std::vector<std::string> orders(indexes.size());
    for (std::size_t i = 0; digests && i < indexes.size(); ++i)
        digests = EntriesOf(db, indexes[i], unique[i], rowid, entries[i], orders[i]);
    if (!digests) {
        pieces.push_back(Piece(ownCheck));
        return true;
    }

    Piece rows("SELECT ", Piece::Kind::Digests);
    for (std::size_t i = 0; i < indexes.size(); ++i)
        rows.sql += (i == 0 ? "dbtools_rows(" : ", dbtools_rows(") + entries[i] + ")";
    rows.sql += " FROM " + quoted + " NOT INDEXED";
    const std::vector<std::pair<long long, long long>> ranges = Ranges(db, quoted, rowid, rowsPerRange);
    IntegrityTable plan{pieces.size(), std::max<std::size_t>(ranges.size(), 1), indexes.size(), ownCheck};
    if (ranges.empty())
        pieces.push_back(rows);
    for (const auto& range : ranges) {
        Piece part(rows.sql + " WHERE " + rowid + " BETWEEN ?1 AND ?2", Piece::Kind::Digests);
        part.ranged = true;
        part.first = range.first;
        part.last = range.second;
        pieces.push_back(part);
    }
    // The index alone, read in its order: every column of the entries is
    // the index's own.
    for (std::size_t i = 0; i < indexes.size(); ++i)
        pieces.push_back(Piece("SELECT dbtools_entries('" + orders[i] + "', " + entries[i] + ") FROM " + quoted +
                                   " INDEXED BY " + QuoteIdentifier(indexes[i]),
                               Piece::Kind::Digests));
    tables.push_back(plan);
    return true;
}

// The pieces of the whole check: the quick check of the whole file, which
// alone sees a page that two b-trees share or none uses, then what the
// full check adds, table by table. A schema that cannot be read is checked
// whole.
std::vector<Piece> Plan(sqlite3* db, long long rowsPerRange, std::vector<IntegrityTable>& tables) {
    std::vector<Piece> pieces{Piece("PRAGMA quick_check(" + std::to_string(kIntegrityProblems) + ")")};
    // A virtual table's shadow tables are b-trees of the file as any other.
    Statement list =
        Prepare(db, "SELECT name, wr FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', 'shadow')");
    int step = SQLITE_ERROR;
    while (list && (step = sqlite3_step(list.get())) == SQLITE_ROW)
        if (!PlanTable(db, ColumnText(list.get(), 0), sqlite3_column_int(list.get(), 1) != 0, rowsPerRange, pieces,
                       tables))
            break;
    if (step == SQLITE_DONE)
        return pieces;
    tables.clear();
    return {Piece(kWholeCheck)};
}

// Runs `piece` on `db`: its problems in SQLite's words, at most as many as a
// message shows, or its digests; or why it could not run.
Outcome Run(sqlite3* db, const Piece& piece, const std::string& name) {
    Outcome outcome;
    Statement statement = Prepare(db, piece.sql);
    if (!statement) {
        outcome.failure = DatabaseProblem(db, name);
        return outcome;
    }
    if (piece.ranged) {
        sqlite3_bind_int64(statement.get(), 1, piece.first);
        sqlite3_bind_int64(statement.get(), 2, piece.last);
    }
    sqlite3_stmt* row = statement.get();
    int step = SQLITE_DONE;
    while (outcome.problems.size() < kIntegrityProblems && (step = sqlite3_step(row)) == SQLITE_ROW) {
        if (piece.kind == Piece::Kind::Pragma) {
            if (ColumnText(row, 0) != "ok")
                outcome.problems.push_back(ColumnText(row, 0));
            continue;
        }
        for (int column = 0; column < sqlite3_column_count(row); ++column)
            outcome.digests.push_back(sqlite3_column_type(row, column) == SQLITE_NULL
                                          ? std::nullopt
                                          : std::optional<std::uint64_t>(sqlite3_column_int64(row, column)));
    }
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        outcome.failure = DatabaseProblem(db, name);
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
    m_pieces = AddIndexDigests(db) == SQLITE_OK ? Plan(db, split.rowsPerRange, m_tables)
                                                : std::vector<Piece>{Piece(kWholeCheck)};
    m_outcomes.resize(m_pieces.size());
    if (InWalMode(db)) {
        m_failure = CheckOn(db);
        return;
    }
    const long long bytes = Number(db, "PRAGMA page_count") * Number(db, "PRAGMA page_size");
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 2u) - 1;
    const std::size_t connections = static_cast<std::size_t>(
        std::min<long long>(std::min(cores, kMostConnections), bytes / split.bytesPerConnection + 1));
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
    // SQLite's own page cache, no smaller: what SQLite's check of a table
    // looks up in its indexes lands anywhere in them, and where the table
    // holds an index's keys in scattered order, a small cache missed on
    // nearly every look-up.
    if (OpenReadOnly(nativePath, 0, own) != SQLITE_OK || AddIndexDigests(own.get()) != SQLITE_OK ||
        sqlite3_exec(own.get(), "BEGIN; PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    for (std::size_t piece; (piece = m_next++) < m_pieces.size();)
        Take(own.get(), piece);
    return true;
}

void IntegrityCheck::Take(sqlite3* db, std::size_t piece) {
    // Enough is known of a damaged file.
    if (m_abandoned || m_found >= kIntegrityProblems)
        return;
    Outcome& outcome = m_outcomes[piece];
    outcome = Run(db, m_pieces[piece], m_name);
    m_found += outcome.failure ? kIntegrityProblems : outcome.problems.size();
}

std::optional<Message> IntegrityCheck::CheckOn(sqlite3* db) {
    for (std::size_t piece = 0; piece < m_pieces.size(); ++piece)
        Take(db, piece);
    return Conclusion();
}

bool IntegrityCheck::Agrees(const IntegrityTable& table) const {
    for (std::size_t index = 0; index < table.indexes; ++index) {
        std::uint64_t rows = 0;
        for (std::size_t piece = table.first; piece < table.first + table.rows; ++piece) {
            const std::vector<std::optional<std::uint64_t>>& digests = m_outcomes[piece].digests;
            if (digests.size() != table.indexes || !digests[index])
                return false;
            rows += *digests[index];
        }
        const std::vector<std::optional<std::uint64_t>>& entries = m_outcomes[table.first + table.rows + index].digests;
        if (entries.size() != 1 || entries[0] != rows)
            return false;
    }
    return true;
}

std::optional<Message> IntegrityCheck::Conclusion() {
    // A piece that could not be read tells why, as the whole check would
    // have; otherwise the problems come in the order of the pieces.
    for (Outcome& outcome : m_outcomes)
        if (outcome.failure)
            return std::move(outcome.failure);
    std::vector<std::string> problems;
    std::size_t table = 0;
    for (std::size_t piece = 0; piece < m_pieces.size() && problems.size() < kIntegrityProblems; ++piece) {
        const std::vector<std::string>& found = m_outcomes[piece].problems;
        problems.insert(problems.end(), found.begin(), found.end());
        if (table == m_tables.size() || m_tables[table].first != piece)
            continue;
        // Where the digests disagree, SQLite's own check of the table tells
        // what is wrong, in its words: a collation may find equal what the
        // digests do not.
        if (!Agrees(m_tables[table])) {
            ++m_disagreements;
            Outcome own = Run(m_db, Piece(m_tables[table].check), m_name);
            if (own.failure)
                return own.failure;
            problems.insert(problems.end(), own.problems.begin(), own.problems.end());
        }
        ++table;
    }
    return Damaged(problems, m_name);
}

std::optional<Message> IntegrityCheck::Verdict() {
    if (m_connections.empty())
        return m_failure;
    bool checked = false;
    for (std::future<bool>& connection : m_connections)
        checked = connection.get() || checked;
    m_connections.clear();
    return m_failure = checked ? Conclusion() : CheckOn(m_db);
}

} // namespace DBToolsEngine
