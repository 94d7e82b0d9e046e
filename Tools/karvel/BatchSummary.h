// BatchSummary.h - what a batch tells at its end, and what batch-report
// tells of shards' journals: a table of the files that failed with their
// causes, and the totals; or all of it, a row per file, as one JSON object.
#pragma once

#include "Journal.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace KarvelHost {

struct BatchRow {
    std::size_t line = 0;
    std::string database;
    std::string reloadDirectory;
    std::string unloadDirectory;
    std::string result; // kSucceeded, kFailed, kInterrupted, kUnfinished or kNotRun
    // Done by an earlier run of the journal, and left as it was.
    bool earlier = false;
    std::optional<FileEnd> end; // the file's last end record, when it has one
    std::string started;        // the time of its last start, or ""
    std::string ended;          // the time of its last end, or ""
};

struct BatchSummary {
    std::string command; // "batch" or "batch-report"
    std::vector<BatchRow> rows;
    // Files that a journal's run counted but never started, beyond the
    // rows: batch-report knows them by their number alone.
    std::size_t unnamedNotRun = 0;
    std::optional<double> seconds; // the batch's own run; none for a report
};

// Each file's latest state in `records`, in the order the records first
// name the files: its last end record's result, or kUnfinished when a start
// came after it (or with none before it). A run's count of files beyond
// those its journal names counts as not run.
BatchSummary SummaryOfJournals(const std::vector<std::vector<JournalRecord>>& journals);

// The row of a file that `records` name, as the latest of them tells.
BatchRow RowOf(const JournalRecord& file, const std::vector<JournalRecord>& records);

// Whether every file succeeded.
bool AllSucceeded(const BatchSummary& summary);

// The text: a table of the files that did not succeed (failed, interrupted
// or unfinished), with their line, database and one-line cause, then one
// line of totals.
std::vector<std::string> SummaryLines(const BatchSummary& summary);

// One JSON object, in UTF-8; the operator's guide (docs/operator.md) lists its members.
nlohmann::ordered_json SummaryJson(const BatchSummary& summary);

} // namespace KarvelHost
