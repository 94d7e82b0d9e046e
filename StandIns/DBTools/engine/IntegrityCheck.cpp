// IntegrityCheck.cpp - the integrity check that the rows of an unload must
// pass.
#include "IntegrityCheck.h"
#include "SqlText.h"

namespace DBToolsEngine {
namespace {

// As many problems as a message can show.
constexpr int kIntegrityProblems = 3;
constexpr std::size_t kProblemLength = 200;

std::optional<Message> Check(sqlite3* db, const std::string& name) {
    Statement check = Prepare(db, "PRAGMA integrity_check(" + std::to_string(kIntegrityProblems) + ")");
    if (!check)
        return DatabaseProblem(db, name);
    std::string problems;
    int step;
    while ((step = sqlite3_step(check.get())) == SQLITE_ROW) {
        std::string problem = ColumnText(check.get(), 0);
        if (problem == "ok")
            continue;
        if (problem.size() > kProblemLength)
            problem = problem.substr(0, kProblemLength) + "...";
        problems += (problems.empty() ? "" : "; ") + CommentText(problem);
    }
    if (step != SQLITE_DONE)
        return DatabaseProblem(db, name);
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

IntegrityCheck::IntegrityCheck(sqlite3* db, const std::string& nativePath, const std::string& name)
    : m_db(db), m_name(name) {
    if (InWalMode(db)) {
        m_failure = Check(db, name);
        return;
    }
    m_beside = std::async(std::launch::async, [nativePath, name]() -> Outcome {
        // No waiting for the lock: the caller's connection can check instead.
        Connection own;
        if (OpenReadOnly(nativePath, 0, own) != SQLITE_OK ||
            sqlite3_exec(own.get(), "BEGIN; PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK)
            return {false, std::nullopt};
        return {true, Check(own.get(), name)};
    });
}

std::optional<Message> IntegrityCheck::Verdict() {
    if (m_beside.valid()) {
        Outcome outcome = m_beside.get();
        m_failure = outcome.checked ? std::move(outcome.failure) : Check(m_db, m_name);
    }
    return m_failure;
}

} // namespace DBToolsEngine
