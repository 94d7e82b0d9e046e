// IntegrityCheck.h - the integrity check that the rows of an unload must
// pass, run beside the unload where the database file allows it.
#pragma once

#include "EngineDatabase.h"

#include <future>
#include <optional>
#include <string>

namespace DBToolsEngine {

// The integrity check of the state that a connection's open read
// transaction sees. While that transaction holds its lock on a file with a
// rollback journal, no writer can commit, so a second connection sees the
// same state: it checks on a thread of its own while the unload reads its
// rows, and the check costs no time of the unload's. A file in WAL mode,
// where writers commit beside readers, is checked at once on the
// connection itself; so is one whose second connection cannot take its lock
// at once (a writer waiting to commit holds new readers off), once the
// unload has read its rows.
class IntegrityCheck {
public:
    // `db` has a read transaction open that has read the database:
    // `nativePath` is its file, `name` the file as the caller wrote it.
    IntegrityCheck(sqlite3* db, const std::string& nativePath, const std::string& name);

    IntegrityCheck(const IntegrityCheck&) = delete;
    IntegrityCheck& operator=(const IntegrityCheck&) = delete;

    // Whether the check runs beside the caller; otherwise it has run.
    bool Beside() const { return m_beside.valid(); }

    // Waits for the check: what is wrong with the database (damage, or a
    // failure to read it), or nothing.
    std::optional<Message> Verdict();

private:
    struct Outcome {
        bool checked;
        std::optional<Message> failure;
    };

    sqlite3* const m_db;
    const std::string m_name;
    std::future<Outcome> m_beside; // a future of std::async: its end waits for the thread
    std::optional<Message> m_failure;
};

} // namespace DBToolsEngine
