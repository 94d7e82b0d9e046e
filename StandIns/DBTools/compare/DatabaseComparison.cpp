// DatabaseComparison.cpp - whether two SQLite databases hold the same schema
// and the same data, value for value.
#include "DatabaseComparison.h"

#include "SqliteHandles.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <system_error>

namespace DatabaseComparison {
namespace {

namespace fs = std::filesystem;
using Sqlite::Connection;
using Sqlite::Prepare;
using Sqlite::Statement;

// One value as stored: its type and its bytes (an integer's or a real's in
// memory order, a text's or a blob's as they are).
struct Value {
    int type = SQLITE_NULL;
    std::string bytes;

    bool operator==(const Value& other) const { return type == other.type && bytes == other.bytes; }
};

Value ReadValue(sqlite3_stmt* row, int column) {
    Value value;
    value.type = sqlite3_column_type(row, column);
    switch (value.type) {
    case SQLITE_INTEGER: {
        sqlite3_int64 integer = sqlite3_column_int64(row, column);
        value.bytes.assign(reinterpret_cast<const char*>(&integer), sizeof integer);
        break;
    }
    case SQLITE_FLOAT: {
        double real = sqlite3_column_double(row, column);
        value.bytes.assign(reinterpret_cast<const char*>(&real), sizeof real);
        break;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const void* bytes = value.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(row, column))
                                                      : sqlite3_column_blob(row, column);
        value.bytes.assign(static_cast<const char*>(bytes), sqlite3_column_bytes(row, column));
        break;
    }
    default:
        break;
    }
    return value;
}

std::string Describe(const Value& value) {
    switch (value.type) {
    case SQLITE_INTEGER: {
        sqlite3_int64 integer;
        std::memcpy(&integer, value.bytes.data(), sizeof integer);
        return std::to_string(integer) + " (integer)";
    }
    case SQLITE_FLOAT: {
        double real;
        std::memcpy(&real, value.bytes.data(), sizeof real);
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", real);
        return std::string(text) + " (real)";
    }
    case SQLITE_TEXT:
        return "'" + value.bytes.substr(0, 60) + (value.bytes.size() > 60 ? "...'" : "'") + " (text of " +
               std::to_string(value.bytes.size()) + " bytes)";
    case SQLITE_BLOB:
        return "a blob of " + std::to_string(value.bytes.size()) + " bytes";
    default:
        return "NULL";
    }
}

// Every object of the schema but the samples of sqlite_stat4 (and of stat2
// and stat3 before it): those tables exist only where the engine was built
// with them, and the rows they sample depend on that build, so the same data
// analysed by two builds differs there. sqlite_stat1, which every build's
// query planner reads, is compared.
constexpr const char* kCompared = "(name NOT LIKE 'sqlite^_stat%' ESCAPE '^' OR name = 'sqlite_stat1')";

std::string QuoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string Text(sqlite3_stmt* row, int column) {
    const unsigned char* text = sqlite3_column_text(row, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// One of the two databases: its connection and its name for messages.
struct Database {
    sqlite3* db;
    std::string path;
};

class Comparison {
public:
    Comparison(const Database& first, const Database& second, std::size_t limit)
        : m_databases{first, second}, m_limit(limit) {}

    Outcome Run() {
        for (const char* pragma : {"user_version", "application_id"})
            CompareRows(std::string("PRAGMA ") + pragma, std::string("PRAGMA ") + pragma);
        // The schema without the root pages, which a reload may number anew.
        CompareRows("the schema", std::string("SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE ") +
                                      kCompared + " ORDER BY type, name");
        const std::map<std::string, std::string> first = Tables(0);
        const std::map<std::string, std::string> second = Tables(1);
        for (const auto& [name, rowid] : first) {
            auto other = second.find(name);
            if (other == second.end())
                Add("table \"" + name + "\": only in the first database");
            else
                CompareTable(name, rowid, other->second);
        }
        for (const auto& table : second)
            if (first.count(table.first) == 0)
                Add("table \"" + table.first + "\": only in the second database");
        return {m_differences, m_error};
    }

private:
    // Both the differences allowed and a failed read end the comparison.
    bool Done() const { return !m_error.empty() || m_differences.size() >= m_limit; }

    void Add(const std::string& difference) {
        if (!Done())
            m_differences.push_back(difference);
    }

    void Fail(int side, const std::string& what) {
        if (m_error.empty())
            m_error = "cannot read " + what + " of \"" + m_databases[side].path +
                      "\": " + sqlite3_errmsg(m_databases[side].db);
    }

    // The tables to compare by name, each with the name that reads its rowid:
    // the first of rowid, _rowid_ and oid that no column takes, as the
    // sqlite3 shell chooses it. A WITHOUT ROWID table has none, nor one whose
    // columns take all three names, nor a virtual table: its module keeps its
    // rows in tables of its own, which are compared as tables.
    std::map<std::string, std::string> Tables(int side) {
        std::map<std::string, std::string> tables;
        const std::string sql = std::string("SELECT s.name, l.type <> 'virtual' AND NOT l.wr FROM sqlite_schema AS s "
                                            "JOIN pragma_table_list AS l USING (name) "
                                            "WHERE s.type = 'table' AND l.schema = 'main' AND ") +
                                kCompared;
        Statement list = Prepare(m_databases[side].db, sql);
        if (!list) {
            Fail(side, "the list of tables");
            return tables;
        }
        int step;
        while ((step = sqlite3_step(list.get())) == SQLITE_ROW) {
            const std::string name = Text(list.get(), 0);
            tables[name] = sqlite3_column_int(list.get(), 1) != 0 ? RowidName(side, name) : "";
        }
        if (step != SQLITE_DONE)
            Fail(side, "the list of tables");
        return tables;
    }

    std::string RowidName(int side, const std::string& table) {
        Statement columns = Prepare(m_databases[side].db, "SELECT name FROM pragma_table_xinfo(?1, 'main')");
        if (!columns) {
            Fail(side, "the columns of table \"" + table + "\"");
            return "";
        }
        sqlite3_bind_text(columns.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::string> names;
        int step;
        while ((step = sqlite3_step(columns.get())) == SQLITE_ROW)
            names.push_back(Text(columns.get(), 0));
        if (step != SQLITE_DONE)
            Fail(side, "the columns of table \"" + table + "\"");
        // Column names match the rowid's whatever their case.
        for (const char* candidate : {"rowid", "_rowid_", "oid"}) {
            bool taken = false;
            for (const std::string& name : names)
                taken = taken || sqlite3_stricmp(name.c_str(), candidate) == 0;
            if (!taken)
                return candidate;
        }
        return "";
    }

    void CompareTable(const std::string& name, const std::string& firstRowid, const std::string& secondRowid) {
        const std::string what = "table \"" + name + "\"";
        // The engine looks sqlite_stat1 up by table and index: the order of
        // its rows, and so their rowids, mean nothing.
        if (name == "sqlite_stat1")
            return CompareRows(what, "SELECT * FROM sqlite_stat1 ORDER BY tbl, idx");
        // Where only one of the two has a rowid, the schema differs already;
        // the rest of the rows is still compared.
        const bool rowids = !firstRowid.empty() && !secondRowid.empty();
        const std::string from = "* FROM " + QuoteIdentifier(name);
        CompareRows(what, rowids ? "SELECT " + firstRowid + ", " + from : "SELECT " + from,
                    rowids ? "SELECT " + secondRowid + ", " + from : "SELECT " + from, rowids);
    }

    void CompareRows(const std::string& what, const std::string& sql) { CompareRows(what, sql, sql, false); }

    // Reads both sides row by row, so that no table is held in memory. With
    // `rowids`, each side's first column is its rowid.
    void CompareRows(const std::string& what, const std::string& firstSql, const std::string& secondSql, bool rowids) {
        if (Done())
            return;
        Statement first = Prepare(m_databases[0].db, firstSql);
        Statement second = Prepare(m_databases[1].db, secondSql);
        if (!first || !second)
            return Fail(first ? 1 : 0, what);
        for (long row = 1; !Done(); ++row) {
            int stepFirst = sqlite3_step(first.get());
            int stepSecond = sqlite3_step(second.get());
            if (stepFirst != SQLITE_ROW && stepFirst != SQLITE_DONE)
                return Fail(0, what);
            if (stepSecond != SQLITE_ROW && stepSecond != SQLITE_DONE)
                return Fail(1, what);
            if (stepFirst != SQLITE_ROW || stepSecond != SQLITE_ROW) {
                if (stepFirst == SQLITE_ROW)
                    Add(what + ": the second database ends before row " + std::to_string(row));
                else if (stepSecond == SQLITE_ROW)
                    Add(what + ": the first database ends before row " + std::to_string(row));
                return;
            }
            const int columns = sqlite3_column_count(first.get());
            if (columns != sqlite3_column_count(second.get())) {
                Add(what + ": the two have different columns");
                return;
            }
            for (int column = 0; column < columns; ++column) {
                Value a = ReadValue(first.get(), column);
                Value b = ReadValue(second.get(), column);
                if (a == b)
                    continue;
                const std::string where = what + ", row " + std::to_string(row);
                if (rowids && column == 0)
                    Add(where + ": the rowid differs: " + Describe(a) + " against " + Describe(b));
                else
                    Add(where + ", column \"" + sqlite3_column_name(first.get(), column) + "\": " + Describe(a) +
                        " against " + Describe(b));
            }
        }
    }

    const Database m_databases[2];
    const std::size_t m_limit;
    std::vector<std::string> m_differences;
    std::string m_error;
};

// SQLite takes some names for more than a file's: ":memory:" and, where it
// was built to read URIs (Debian's is), any that starts with "file:". With
// "./" before them they name the file.
std::string PlainFileName(const std::string& path) {
    if (path.rfind(":", 0) == 0 || path.rfind("file:", 0) == 0)
        return "./" + path;
    return path;
}

// None for a name that is not UTF-8, which Windows cannot look up.
fs::file_type FileType(const std::string& path) {
    std::error_code ignored;
    try {
        return fs::status(fs::u8path(path), ignored).type();
    } catch (const std::exception&) {
        return fs::file_type::none;
    }
}

Connection OpenReadOnly(const std::string& path, std::string& error) {
    // SQLite would open an empty temporary database.
    if (path.empty()) {
        error = "cannot open \"\": the name is empty";
        return nullptr;
    }
    sqlite3* handle = nullptr;
    int opened = sqlite3_open_v2(PlainFileName(path).c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    Connection db(handle);
    if (opened != SQLITE_OK) {
        // SQLite says "unable to open database file" for any of these.
        const fs::file_type type = FileType(path);
        std::string reason = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(opened);
        if (type == fs::file_type::not_found)
            reason = "there is no such file";
        else if (type == fs::file_type::directory)
            reason = "it is a folder";
        error = "cannot open \"" + path + "\": " + reason;
        return nullptr;
    }
    // SQLite reads nothing before the first statement: reading the schema
    // tells a file that is not a database, or that cannot be read, now.
    Statement schema = Prepare(db.get(), "SELECT count(*) FROM sqlite_schema");
    if (!schema || sqlite3_step(schema.get()) != SQLITE_ROW) {
        error = "cannot read \"" + path + "\": " + sqlite3_errmsg(db.get());
        return nullptr;
    }
    return db;
}

} // namespace

Outcome CompareDatabases(const std::string& first, const std::string& second, std::size_t limit) {
    Outcome outcome;
    Connection a = OpenReadOnly(first, outcome.error);
    Connection b = a ? OpenReadOnly(second, outcome.error) : nullptr;
    if (!a || !b)
        return outcome;
    return Comparison({a.get(), first}, {b.get(), second}, limit == 0 ? 1 : limit).Run();
}

std::vector<std::string> Compare(const std::string& first, const std::string& second, std::size_t limit) {
    Outcome outcome = CompareDatabases(first, second, limit);
    if (!outcome.error.empty())
        outcome.differences.push_back(outcome.error);
    return outcome.differences;
}

} // namespace DatabaseComparison
