// EngineDatabase.cpp - opening the old database, and telling the caller what
// went wrong.
#include "EngineDatabase.h"
#include "EnginePaths.h"

namespace DBToolsEngine {
namespace {

// A writer that holds the database briefly is waited for; one that keeps
// it fails the unload.
constexpr int BUSY_TIMEOUT_MS = 1000;

} // namespace

short Reporter::Fail(short result, const std::string& message) const {
    if (m_routine != nullptr) {
        // The callback gets writable text, as the tools give it.
        std::string text = message;
        m_routine(&text[0]);
    }
    return result;
}

short Reporter::DatabaseFailure(sqlite3* db, const std::string& name) const {
    const std::string reason = sqlite3_errmsg(db);
    switch (sqlite3_errcode(db)) {
    case SQLITE_NOTADB:
        return Fail(RESULT_DATABASE_ERROR, "The file \"" + name + "\" is not a database: " + reason);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Fail(RESULT_DATABASE_ERROR, "The database file \"" + name + "\" is locked by another writer: " + reason);
    default:
        return Fail(RESULT_DATABASE_ERROR, "Cannot read the database file \"" + name + "\": " + reason);
    }
}

Connection OpenReadOnly(const std::string& nativePath, std::string& error) {
    sqlite3* handle = nullptr;
    // No URI flag: a file name that begins with "file:" stays a file name.
    int opened = sqlite3_open_v2(SqliteFileName(nativePath).c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    Connection db(handle);
    if (opened != SQLITE_OK) {
        error = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(opened);
        return nullptr;
    }
    sqlite3_busy_timeout(db.get(), BUSY_TIMEOUT_MS);
    return db;
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, column))
                           : std::string();
}

} // namespace DBToolsEngine
