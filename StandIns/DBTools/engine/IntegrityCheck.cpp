// IntegrityCheck.cpp - the integrity check that the rows of an unload must
// pass.
#include "IntegrityCheck.h"
#include "IndexDigest.h"
#include "SqlText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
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

// The number that `sql` answers, with `argument` bound to its ?1 where it
// has one; 0 when it cannot be read.
long long Number(sqlite3* db, const std::string& sql, const std::string& argument = std::string()) {
    Statement statement = Prepare(db, sql);
    if (!statement)
        return 0;
    if (sqlite3_bind_parameter_count(statement.get()) > 0)
        sqlite3_bind_text(statement.get(), 1, argument.data(), static_cast<int>(argument.size()), SQLITE_TRANSIENT);
    return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : 0;
}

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

// Whether `sql` at `at` starts the word `word`, in any case.
bool WordAt(const std::string& sql, std::size_t at, const char* word) {
    const std::size_t length = std::strlen(word);
    const auto inWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    return sql.size() - at >= length && sqlite3_strnicmp(sql.c_str() + at, word, static_cast<int>(length)) == 0 &&
           (at == 0 || !inWord(sql[at - 1])) && (at + length == sql.size() || !inWord(sql[at + length]));
}

// The place after the quoted name or literal, or the comment, that starts
// at `at` in `sql`; `at` itself when none starts there.
std::size_t Skipped(const std::string& sql, std::size_t at) {
    const char c = sql[at];
    if (c == '-' && sql.compare(at, 2, "--") == 0) {
        const std::size_t end = sql.find('\n', at);
        return end == std::string::npos ? sql.size() : end;
    }
    if (c == '/' && sql.compare(at, 2, "/*") == 0) {
        const std::size_t end = sql.find("*/", at + 2);
        return end == std::string::npos ? sql.size() : end + 2;
    }
    const char close = c == '[' ? ']' : c;
    if (c != '\'' && c != '"' && c != '`' && c != '[')
        return at;
    // A quote doubled inside stands for itself: the scan goes on past it.
    std::size_t end = sql.find(close, at + 1);
    while (end != std::string::npos && close != ']' && end + 1 < sql.size() && sql[end + 1] == close)
        end = sql.find(close, end + 2);
    return end == std::string::npos ? sql.size() : end + 1;
}

// `text` without the blanks around it and without a last word ASC or DESC,
// which orders the index and is no part of a term's value.
std::string Term(std::string text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    for (const char* order : {"ASC", "DESC"}) {
        const std::size_t length = std::strlen(order);
        if (text.size() > length && WordAt(text, text.size() - length, order)) {
            text.resize(text.size() - length);
            break;
        }
    }
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

// What an index's CREATE INDEX statement names: the term of each of its
// columns, as written, and the text of its WHERE clause, "" for none.
struct IndexTerms {
    std::vector<std::string> columns;
    std::string where;
};

// The terms of the index that `sql` creates; false when `sql` does not
// read as CREATE INDEX ... ON table(terms) [WHERE condition].
bool ReadIndexTerms(const std::string& sql, IndexTerms& terms) {
    int depth = 0;
    std::size_t term = std::string::npos;
    for (std::size_t at = 0; at < sql.size();) {
        const std::size_t skipped = Skipped(sql, at);
        if (skipped != at) {
            at = skipped;
            continue;
        }
        const char c = sql[at];
        if (c == '(' && depth++ == 0) {
            if (term != std::string::npos)
                return false;
            term = at + 1;
        } else if ((c == ',' && depth == 1) || (c == ')' && depth-- == 1)) {
            terms.columns.push_back(Term(sql.substr(term, at - term)));
            term = at + 1;
        } else if (depth == 0 && term != std::string::npos && WordAt(sql, at, "WHERE")) {
            terms.where = Term(sql.substr(at + 5));
            return !terms.where.empty();
        }
        ++at;
    }
    return depth == 0 && !terms.columns.empty() &&
           std::none_of(terms.columns.begin(), terms.columns.end(), [](const std::string& t) { return t.empty(); });
}

// The entries of `index`, of a table whose rowid reads as `rowid`: the
// columns that make each, as the table's rows hold them (an expression's
// from `terms`, the index's own), and the order that dbtools_entries holds
// them to. False for a collation that the digests do not know, or an
// expression that `terms` does not give.
bool EntriesOf(sqlite3* db, const std::string& index, bool unique, const std::string& rowid, const IndexTerms& terms,
               std::string& columns, std::string& order) {
    Statement xinfo = Prepare(db, "SELECT cid, name, desc, coll, key FROM pragma_index_xinfo(?1)");
    if (!xinfo)
        return false;
    sqlite3_bind_text(xinfo.get(), 1, index.data(), static_cast<int>(index.size()), SQLITE_TRANSIENT);
    std::vector<EntryColumn> entry;
    int step;
    while ((step = sqlite3_step(xinfo.get())) == SQLITE_ROW) {
        const int cid = sqlite3_column_int(xinfo.get(), 0);
        if ((cid == -2 && entry.size() >= terms.columns.size()) || (cid == -1 && rowid.empty()))
            return false;
        // A line of its own ends a comment that ends the term.
        const std::string column = cid == -2   ? "(" + terms.columns[entry.size()] + "\n)"
                                   : cid == -1 ? rowid
                                               : QuoteIdentifier(ColumnText(xinfo.get(), 1));
        columns += (columns.empty() ? "" : ", ") + column;
        entry.push_back({ColumnText(xinfo.get(), 3), sqlite3_column_int(xinfo.get(), 2) != 0,
                         sqlite3_column_int(xinfo.get(), 4) != 0});
    }
    order = EntryOrder(unique, entry);
    return step == SQLITE_DONE && !order.empty();
}

// How a statement uses the b-tree of a table.
enum class TableUse {
    Unknown,    // the statement cannot be made
    None,       // never opened
    Positioned, // opened, but never read, nor moved to a row
    Read,
};

// How `sql` uses the b-tree that starts at page `root`. An index on an
// expression gives the expression's value where a query names it as the
// index does, and its table is then only positioned; otherwise SQLite
// computes the value from each row, looked up in the table.
TableUse UseOf(sqlite3* db, const std::string& sql, long long root) {
    Statement program = Prepare(db, "EXPLAIN " + sql);
    if (!program)
        return TableUse::Unknown;
    // The opcodes that read a cursor's rows, or move it to one.
    static const char* const kReaders[] = {"Column", "Rowid",  "RowData", "SeekRowid", "NotExists", "FinishSeek",
                                           "Rewind", "Next",   "Last",    "Prev",      "SeekGE",    "SeekGT",
                                           "SeekLE", "SeekLT", "Found",   "NotFound"};
    long long cursor = -1;
    TableUse use = TableUse::None;
    int step;
    while ((step = sqlite3_step(program.get())) == SQLITE_ROW) {
        const std::string opcode = ColumnText(program.get(), 1);
        const long long p1 = sqlite3_column_int64(program.get(), 2);
        if (opcode == "OpenRead" && sqlite3_column_int64(program.get(), 3) == root) {
            cursor = p1;
            use = std::max(use, TableUse::Positioned);
        } else if (p1 == cursor && std::find(std::begin(kReaders), std::end(kReaders), opcode) != std::end(kReaders)) {
            use = TableUse::Read;
        }
    }
    return step == SQLITE_DONE ? use : TableUse::Unknown;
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

// An index of a table, as the digests read it.
struct IndexPlan {
    std::string name;
    bool unique;
    bool partial;
    IndexTerms terms;
    std::string entries; // the columns of each entry, as dbtools_rows and dbtools_entries take them
    std::string order;
};

// The indexes of `table` that the digests check, with what the schema says
// of each. A table without rowid has its rows in the b-tree of its primary
// key, which is no index of its own: `primaryKey` gets its name. False when
// the schema cannot be read.
bool IndexesOf(sqlite3* db, const std::string& table, bool withoutRowid, std::vector<IndexPlan>& indexes,
               std::string& primaryKey) {
    Statement indexList = Prepare(db, "SELECT l.name, l.\"unique\", l.partial, s.sql, l.origin"
                                      " FROM pragma_index_list(?1) AS l"
                                      " LEFT JOIN sqlite_schema AS s ON s.type = 'index' AND s.name = l.name");
    if (!indexList)
        return false;
    sqlite3_bind_text(indexList.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    int step;
    while ((step = sqlite3_step(indexList.get())) == SQLITE_ROW) {
        if (withoutRowid && ColumnText(indexList.get(), 4) == "pk") {
            primaryKey = ColumnText(indexList.get(), 0);
            continue;
        }
        IndexPlan index{ColumnText(indexList.get(), 0),
                        sqlite3_column_int(indexList.get(), 1) != 0,
                        sqlite3_column_int(indexList.get(), 2) != 0,
                        {},
                        {},
                        {}};
        // An index that a constraint made has no statement, and no
        // expression or condition either.
        if (sqlite3_column_type(indexList.get(), 3) != SQLITE_NULL &&
            !ReadIndexTerms(ColumnText(indexList.get(), 3), index.terms))
            index.terms = IndexTerms();
        indexes.push_back(std::move(index));
    }
    return step == SQLITE_DONE;
}

// Appends the pieces of the check of `table` beyond the quick check's: none
// for a table without indexes. Where digests can tell what each index
// holds, a scan of the table (in ranges of rows, when it is large) and one
// of each index; a partial index's digests take the rows that its
// condition holds for. Elsewhere SQLite's own check of the table: an index
// of a collation of the database's own, or one whose scan would look its
// rows up in the table. False when the schema cannot be read.
bool PlanTable(sqlite3* db, const std::string& table, bool withoutRowid, long long rowsPerRange,
               std::vector<Piece>& pieces, std::vector<IntegrityTable>& tables) {
    std::vector<IndexPlan> indexes;
    std::string primaryKey;
    if (!IndexesOf(db, table, withoutRowid, indexes, primaryKey))
        return false;
    if (indexes.empty())
        return true;

    const std::string quoted = QuoteIdentifier(table);
    const std::string ownCheck = "PRAGMA integrity_check(" + quoted + ")";
    std::vector<std::string> columns;
    if (!Texts(db, "SELECT name FROM pragma_table_xinfo(?1)", table, columns))
        return false;
    const std::string rowid = withoutRowid ? std::string() : RowidName(columns);
    const long long root = Number(db, "SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = ?1", table);
    std::vector<Piece> scans;
    Piece rows("SELECT ", Piece::Kind::Digests);
    for (IndexPlan& index : indexes) {
        if (!EntriesOf(db, index.name, index.unique, rowid, index.terms, index.entries, index.order) ||
            index.partial != !index.terms.where.empty()) {
            pieces.push_back(Piece(ownCheck));
            return true;
        }
        const std::string where = index.partial ? " WHERE " + index.terms.where : std::string();
        rows.sql += (scans.empty() ? "dbtools_rows(" : ", dbtools_rows(") + index.entries + ")" +
                    (index.partial ? " FILTER (" + where.substr(1) + "\n)" : std::string());
        // The index alone, read in its order: every column of the entries
        // is the index's own. A partial index's condition is the one the
        // query names, which SQLite then takes as given for every entry.
        Piece scan("SELECT dbtools_entries('" + index.order + "', " + index.entries + ") FROM " + quoted +
                       " INDEXED BY " + QuoteIdentifier(index.name) + where,
                   Piece::Kind::Digests);
        const TableUse use = UseOf(db, scan.sql, root);
        if (use != TableUse::None && use != TableUse::Positioned) {
            pieces.push_back(Piece(ownCheck));
            return true;
        }
        scans.push_back(scan);
    }

    // The rows from the table's own b-tree. NOT INDEXED keeps SQLite from
    // reading a table without rowid through a covering index: only the
    // index of its primary key, which is its b-tree, does.
    rows.sql += " FROM " + quoted + (withoutRowid ? " INDEXED BY " + QuoteIdentifier(primaryKey) : " NOT INDEXED");
    if (UseOf(db, rows.sql, root) != TableUse::Read) {
        pieces.push_back(Piece(ownCheck));
        return true;
    }
    const std::vector<std::pair<long long, long long>> ranges =
        rowid.empty() ? std::vector<std::pair<long long, long long>>() : Ranges(db, quoted, rowid, rowsPerRange);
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
    pieces.insert(pieces.end(), scans.begin(), scans.end());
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
