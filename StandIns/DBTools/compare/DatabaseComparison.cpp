// DatabaseComparison.cpp - whether two SQLite databases hold the same schema
// and the same data, value for value.
#include "DatabaseComparison.h"

#include "SqliteHandles.h"

#include <cstring>
#include <memory>
#include <optional>

namespace DatabaseComparison {
namespace {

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

class Comparison {
public:
    Comparison(sqlite3* first, sqlite3* second, std::size_t limit) : m_first(first), m_second(second), m_limit(limit) {}

    std::vector<std::string> Run() {
        for (const char* pragma : {"user_version", "application_id"})
            CompareRows(std::string("PRAGMA ") + pragma, std::string("PRAGMA ") + pragma);
        // The schema without the root pages, which a reload may number anew.
        const std::string schema =
            "SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE name NOT LIKE 'sqlite^_stat%' ESCAPE '^' "
            "ORDER BY type, name";
        CompareRows("the schema", schema);
        Statement tables = Prepare(m_first, "SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                                             "name NOT LIKE 'sqlite^_stat%' ESCAPE '^' ORDER BY name");
        while (tables && sqlite3_step(tables.get()) == SQLITE_ROW && !Full()) {
            std::string table = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0));
            CompareRows("table \"" + table + "\"", "SELECT * FROM " + QuoteIdentifier(table));
        }
        return m_differences;
    }

private:
    static std::string QuoteIdentifier(const std::string& name) {
        std::string quoted = "\"";
        for (char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    }

    bool Full() const { return m_differences.size() >= m_limit; }

    void Add(const std::string& difference) {
        if (!Full())
            m_differences.push_back(difference);
    }

    // Reads both sides row by row, so that no table is held in memory.
    void CompareRows(const std::string& what, const std::string& sql) {
        Statement first = Prepare(m_first, sql);
        Statement second = Prepare(m_second, sql);
        if (!first || !second) {
            Add(what + ": cannot be read in the " + (first ? "second" : "first") + " database: " +
                sqlite3_errmsg(first ? m_second : m_first));
            return;
        }
        for (long row = 1; !Full(); ++row) {
            int stepFirst = sqlite3_step(first.get());
            int stepSecond = sqlite3_step(second.get());
            if (stepFirst != SQLITE_ROW || stepSecond != SQLITE_ROW) {
                if (stepFirst == SQLITE_ROW)
                    Add(what + ": the second database ends before row " + std::to_string(row));
                else if (stepSecond == SQLITE_ROW)
                    Add(what + ": the first database ends before row " + std::to_string(row));
                else if (stepFirst != SQLITE_DONE || stepSecond != SQLITE_DONE)
                    Add(what + ": a read failed at row " + std::to_string(row));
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
                if (!(a == b))
                    Add(what + ", row " + std::to_string(row) + ", column \"" +
                        sqlite3_column_name(first.get(), column) + "\": " + Describe(a) + " against " + Describe(b));
            }
        }
    }

    sqlite3* const m_first;
    sqlite3* const m_second;
    const std::size_t m_limit;
    std::vector<std::string> m_differences;
};

Connection OpenReadOnly(const std::string& path, std::string& error) {
    sqlite3* handle = nullptr;
    int opened = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    Connection db(handle);
    if (opened != SQLITE_OK) {
        error = "cannot open \"" + path + "\": " + (handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(opened));
        return nullptr;
    }
    return db;
}

} // namespace

std::vector<std::string> Compare(const std::string& first, const std::string& second, std::size_t limit) {
    std::string error;
    Connection a = OpenReadOnly(first, error);
    Connection b = a ? OpenReadOnly(second, error) : nullptr;
    if (!a || !b)
        return {error};
    return Comparison(a.get(), b.get(), limit == 0 ? 1 : limit).Run();
}

} // namespace DatabaseComparison
