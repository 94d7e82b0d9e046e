// EngineUnload.cpp - the unload: a reload script and its data files, streamed
// from a read-only connection to the database.
//
// The reload script, run by the sqlite3 shell against an empty database,
// creates the tables, reads each table's rows from its data file in the
// unload directory (".read"), restores the AUTOINCREMENT counters, then
// creates the indexes, views and triggers, all in one transaction. It is
// written under a temporary name and takes its own name only when complete;
// a failed unload leaves neither it nor any data file behind.
#include "Engine.h"
#include "EngineDatabase.h"
#include "EnginePaths.h"
#include "OutputFile.h"
#include "SqlText.h"
#include "SqliteHandles.h"
#include "ToolsConnectionString.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace DBToolsEngine {
namespace {

struct SchemaObject {
    std::string type;
    std::string name;
    std::string sql;
    bool stored; // false for a view or a virtual table, which have no pages of their own
};

bool IsInternal(const std::string& name) {
    return name.compare(0, 7, "sqlite_") == 0;
}

// A path the shell's ".read '...'" can name: single quotes take no escapes.
bool CanBeRead(const std::string& path) {
    for (char c : path)
        if (c == '\'' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

class Unloader {
public:
    Unloader(const Reporter& report, sqlite3* db, std::string databaseName, std::string reloadPath,
             std::string unloadDirectory)
        : m_report(report), m_db(db), m_databaseName(std::move(databaseName)), m_reloadPath(std::move(reloadPath)),
          m_partialPath(m_reloadPath + ".partial"), m_unloadDirectory(std::move(unloadDirectory)) {}

    Unloader(const Unloader&) = delete;
    Unloader& operator=(const Unloader&) = delete;

    ~Unloader() {
        if (m_complete)
            return;
        for (const std::string& file : m_written)
            RemoveFile(file);
    }

    short Run(const std::string& logName) {
        // One read transaction: every table is read from the same state.
        if (!Execute("BEGIN") || !ReadSchema())
            return ReadFailure();
        for (const SchemaObject& object : m_schema)
            if (object.type == "table" && !object.stored)
                return m_report.Fail(RESULT_UNSUPPORTED, "The table \"" + object.name +
                                                             "\" is a virtual table, which a reload script "
                                                             "cannot recreate with its data.");

        std::string error;
        if (!MakeDirectory(m_unloadDirectory, error))
            return m_report.Fail(RESULT_WRITE_ERROR,
                                 "Cannot make the unload directory \"" + m_unloadDirectory + "\": " + error);
        std::string dataDirectory = AbsolutePath(m_unloadDirectory);
        if (!CanBeRead(dataDirectory))
            return m_report.Fail(RESULT_WRITE_ERROR, "The unload directory \"" + dataDirectory +
                                                         "\" cannot be named in a reload script: its path holds "
                                                         "a quote or a control character.");

        OutputFile script(m_partialPath);
        m_written.push_back(m_partialPath);
        if (script.Failed())
            return WriteFailure(m_reloadPath, script.Error());

        WriteHeader(script, logName);
        for (const SchemaObject& object : m_schema)
            if (object.type == "table" && !IsInternal(object.name))
                script.Write(object.sql + ";\n");
        int tableNumber = 0;
        for (const SchemaObject& object : m_schema) {
            if (object.type != "table" || IsInternal(object.name))
                continue;
            std::string dataFile = JoinPath(dataDirectory, std::to_string(++tableNumber) + ".dat");
            if (short result = UnloadRows(object.name, dataFile))
                return result;
            script.Write("-- The rows of " + CommentText(QuoteIdentifier(object.name)) + "\n.read '" + dataFile + "'\n");
        }
        if (short result = WriteSequences(script))
            return result;
        for (const SchemaObject& object : m_schema)
            if (object.type != "table" && !IsInternal(object.name))
                script.Write(object.sql + ";\n");
        script.Write("COMMIT;\n");

        if (!script.Close())
            return WriteFailure(m_reloadPath, script.Error());
        if (!MoveOnto(m_partialPath, m_reloadPath, error))
            return WriteFailure(m_reloadPath, error);
        m_complete = true;
        return EXIT_OKAY;
    }

private:
    bool Execute(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    short ReadFailure() const { return m_report.DatabaseFailure(m_db, m_databaseName); }

    short WriteFailure(const std::string& path, const std::string& error) const {
        return m_report.Fail(RESULT_WRITE_ERROR, "Cannot write \"" + path + "\": " + error);
    }

    bool ReadSchema() {
        Statement statement = Prepare(m_db, "SELECT type, name, sql, rootpage != 0 FROM sqlite_schema "
                                            "WHERE sql IS NOT NULL ORDER BY rowid");
        if (!statement)
            return false;
        int step;
        while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
            m_schema.push_back({ColumnText(statement.get(), 0), ColumnText(statement.get(), 1),
                                ColumnText(statement.get(), 2), sqlite3_column_int(statement.get(), 3) != 0});
        return step == SQLITE_DONE;
    }

    sqlite3_int64 Pragma(const char* name) {
        Statement statement = Prepare(m_db, std::string("PRAGMA ") + name);
        return statement && sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0)
                                                                        : 0;
    }

    void WriteHeader(OutputFile& script, const std::string& logName) {
        script.Write("-- Reload script of the database \"" + CommentText(m_databaseName) +
                     "\", written by the unload of the database tools.\n"
                     "-- Run it against an empty database: sqlite3 NEW.db \".read 'reload.sql'\"\n");
        if (!logName.empty())
            script.Write("-- Transaction log: " + CommentText(logName) + "\n");
        script.Write("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n");
        for (const char* pragma : {"user_version", "application_id"})
            if (sqlite3_int64 value = Pragma(pragma))
                script.Write(std::string("PRAGMA ") + pragma + "=" + std::to_string(value) + ";\n");
    }

    // The columns an INSERT names: generated and hidden ones take no value.
    bool InsertColumns(const std::string& table, std::string& names, std::string& select) {
        Statement columns = Prepare(m_db, "SELECT name FROM pragma_table_xinfo(?1) WHERE hidden = 0 ORDER BY cid");
        if (!columns)
            return false;
        sqlite3_bind_text(columns.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        int step;
        while ((step = sqlite3_step(columns.get())) == SQLITE_ROW) {
            std::string column = QuoteIdentifier(ColumnText(columns.get(), 0));
            names += (names.empty() ? "" : ",") + column;
            select += (select.empty() ? "" : ",") + column;
        }
        return step == SQLITE_DONE;
    }

    // One INSERT per row, built in one reused line: memory stays that of
    // the largest row, whatever the table's size.
    short UnloadRows(const std::string& table, const std::string& dataFile) {
        std::string names;
        std::string select;
        if (!InsertColumns(table, names, select))
            return ReadFailure();
        Statement rows = Prepare(m_db, "SELECT " + select + " FROM " + QuoteIdentifier(table));
        Statement realCheck = Prepare(m_db, "SELECT CAST(?1 AS REAL)");
        if (!rows || !realCheck)
            return ReadFailure();

        OutputFile data(dataFile);
        m_written.push_back(dataFile);
        if (data.Failed())
            return WriteFailure(dataFile, data.Error());
        const std::string insert = "INSERT INTO " + QuoteIdentifier(table) + "(" + names + ") VALUES(";
        const int columnCount = sqlite3_column_count(rows.get());
        std::string line;
        int step;
        while ((step = sqlite3_step(rows.get())) == SQLITE_ROW && !data.Failed()) {
            line = insert;
            for (int column = 0; column < columnCount; ++column) {
                if (column > 0)
                    line += ',';
                AppendValue(line, rows.get(), column, realCheck.get());
            }
            line += ");\n";
            data.Write(line);
        }
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            return ReadFailure();
        if (!data.Close())
            return WriteFailure(dataFile, data.Error());
        return EXIT_OKAY;
    }

    // The counters of AUTOINCREMENT tables, which the INSERTs alone would set
    // only to the largest key still present.
    short WriteSequences(OutputFile& script) {
        bool present = false;
        for (const SchemaObject& object : m_schema)
            present = present || (object.type == "table" && object.name == "sqlite_sequence");
        if (!present)
            return EXIT_OKAY;
        Statement rows = Prepare(m_db, "SELECT name, seq FROM sqlite_sequence");
        Statement realCheck = Prepare(m_db, "SELECT CAST(?1 AS REAL)");
        if (!rows || !realCheck)
            return ReadFailure();
        script.Write("DELETE FROM sqlite_sequence;\n");
        int step;
        while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
            std::string line = "INSERT INTO sqlite_sequence(name,seq) VALUES(";
            AppendValue(line, rows.get(), 0, realCheck.get());
            line += ',';
            AppendValue(line, rows.get(), 1, realCheck.get());
            script.Write(line + ");\n");
        }
        return step == SQLITE_DONE ? EXIT_OKAY : ReadFailure();
    }

    const Reporter& m_report;
    sqlite3* const m_db;
    const std::string m_databaseName;
    const std::string m_reloadPath;
    const std::string m_partialPath;
    const std::string m_unloadDirectory;
    std::vector<SchemaObject> m_schema;
    std::vector<std::string> m_written; // removed again unless the unload completes
    bool m_complete = false;
};

std::string ReadLogName(const std::string& databaseFile) {
    std::ifstream file(LogNameFile(databaseFile), std::ios::binary);
    std::string name;
    std::getline(file, name);
    return name;
}

} // namespace

short Unload(const DBUnloadInfo& info) {
    Reporter report(info.messageRoutine);
    if (info.version != DB_TOOLS_VERSION_NUMBER)
        return report.Fail(RESULT_BAD_RECORD, "The unload record is of version " + std::to_string(info.version) +
                                                  "; these tools read version " +
                                                  std::to_string(DB_TOOLS_VERSION_NUMBER) + ".");
    if (info.connectionString == nullptr || info.unloadDirectory == nullptr || info.reloadFileName == nullptr)
        return report.Fail(RESULT_BAD_RECORD,
                           "The unload record lacks its connection string, unload directory or reload file.");

    // Whatever happens next, no reload script of an earlier unload is left
    // to be taken for this one's.
    const std::string reloadPath = NativePath(info.reloadFileName);
    RemoveFile(reloadPath);

    std::optional<ToolsConnectionString> connection = ToolsConnectionString::Parse(info.connectionString);
    if (!connection)
        return report.Fail(RESULT_NO_CONNECTION,
                           "The connection string is not well formed: its parentheses do not pair up, or a "
                           "parameter has no \"=\".");
    const std::string databaseName = connection->Value("DBF");
    if (databaseName.empty()) {
        const std::string server = connection->Value("ENG");
        if (!server.empty())
            return report.Fail(RESULT_NO_CONNECTION, "Database server \"" + server +
                                                         "\" not found: these tools start no server and reach "
                                                         "none, and the connection string names no database file.");
        return report.Fail(RESULT_NO_CONNECTION, "The connection string names no database file (DBF).");
    }

    const std::string databaseFile = NativePath(databaseName.c_str());
    std::string error;
    Connection db = OpenReadOnly(databaseFile, error);
    if (!db)
        return report.Fail(RESULT_DATABASE_ERROR, "Cannot open the database file \"" + databaseName + "\": " + error);
    Unloader unloader(report, db.get(), databaseName, reloadPath, NativePath(info.unloadDirectory));
    return unloader.Run(ReadLogName(databaseFile));
}

} // namespace DBToolsEngine
