// VirtualTables.h - which virtual tables a reload script carries: those of
// SQLite's own modules that keep their rows in ordinary tables of the same
// file (their shadow tables), or that hold no rows of their own.
//
// A virtual table is carried as the sqlite3 shell's dump carries it: its row
// of sqlite_schema goes in as it was, under writable_schema, and its shadow
// tables are tables like any other, with their rows as they were. Nothing is
// rebuilt from the table's contents, and the reload needs no module: the
// first use of the table in the new database connects it.
#pragma once

#include <optional>
#include <string>

namespace DBToolsEngine {

// What a virtual table's declaration names, as sqlite_schema keeps it:
// "CREATE VIRTUAL TABLE name USING module(arguments)".
struct VirtualTableDeclaration {
    std::string module;    // unquoted, as written
    std::string arguments; // the text between the parentheses, spaces around it trimmed; "" without them
};

// The module and arguments of `sql`; nothing when it is no declaration of a
// virtual table.
std::optional<VirtualTableDeclaration> ReadDeclaration(const std::string& sql);

// Why a reload script cannot carry the virtual table `table` declared as
// `sql`, and what the user can do, as a message's text to which the
// database's path is added; nothing when the script carries it.
std::optional<std::string> WhyNotCarried(const std::string& table, const std::string& sql);

} // namespace DBToolsEngine
