// SqlText.h - values and names written as SQL text that gives them back
// exactly.
#pragma once

#include "SqliteHandles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace DBToolsEngine {

// "name" with its double quotes doubled.
std::string QuoteIdentifier(const std::string& name);

// `text` as an SQL literal that gives back its bytes: in single quotes, or
// as the hex of its bytes when it holds a control character.
std::string QuoteText(const std::string& text);

// A comment's text on one line: control characters become "?".
std::string CommentText(const std::string& text);

// A positive finite real as SQL arithmetic on integers that SQLite evaluates
// to exactly its bits, whatever its reading of decimals does.
std::string ExactProduct(double magnitude);

// Appends the SQL literal or expression of column `column` of the current row
// of `row`. `realCheck` is the statement "SELECT CAST(?1 AS REAL)" on any
// connection: a real is written in the shortest decimal form that SQLite
// reads back to the same bits, or else as an exact product of integers.
void AppendValue(std::string& sql, sqlite3_stmt* row, int column, sqlite3_stmt* realCheck);

// How many bytes AppendValue writes for column `column` of the current row
// of `row`: exact for all but a real, for which it is an upper bound.
std::uint64_t LiteralLength(sqlite3_stmt* row, int column);

// Rows as SQL text, their values written as AppendValue writes them, the
// reals read back by SQLite in batches: one step of one statement reads
// many, where a statement a real costs more than the reading itself. The
// text is final once Checked() has answered it.
class CheckedRows {
public:
    // The reals read back by one step, and the text held before it is
    // passed on.
    static constexpr std::size_t kBatch = 64;
    static constexpr std::size_t kTextLimit = 64 * 1024;

    // Where a real's shortest digits stand in the text, until read back.
    struct PendingReal {
        std::size_t offset;
        std::size_t length;
        double magnitude;
    };

    // Receives the text in pieces, none much longer than kTextLimit.
    using Sink = std::function<void(const char* data, std::size_t size)>;

    // Reads back on `db`, any connection. With a sink, a text or blob value
    // longer than kTextLimit goes to it in pieces, after the text held
    // before it: no value is held whole in the text.
    explicit CheckedRows(sqlite3* db, Sink sink = nullptr);

    // Whether the statements that read back could be made; sqlite3_errmsg
    // tells why not.
    bool Prepared() const { return m_batchCheck && m_realCheck; }

    void Append(const std::string& text) { m_text += text; }
    void Append(char c) { m_text += c; }
    // Appends the SQL literal or expression of column `column` of the
    // current row of `row`.
    void AppendValue(sqlite3_stmt* row, int column);

    // Whether the text is to be checked and passed on now: a batch of reals
    // waits, or enough text to write.
    bool Full() const;
    // Reads back the reals that wait, rewrites those that SQLite reads
    // otherwise, and answers the text, final until the next append.
    const std::string& Checked();
    // Starts the next text.
    void Clear();

private:
    void StreamValue(sqlite3_stmt* row, int column);

    Sink m_sink;
    Sqlite::Statement m_batchCheck;
    Sqlite::Statement m_realCheck;
    std::string m_text;
    std::string m_rewritten; // the text being rewritten, kept for its capacity
    std::vector<PendingReal> m_pending;
};

} // namespace DBToolsEngine
