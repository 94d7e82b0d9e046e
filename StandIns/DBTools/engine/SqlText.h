// SqlText.h - values and names written as SQL text that gives them back
// exactly.
#pragma once

#include <sqlite3.h>

#include <string>

namespace DBToolsEngine {

// "name" with its double quotes doubled.
std::string QuoteIdentifier(const std::string& name);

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

} // namespace DBToolsEngine
