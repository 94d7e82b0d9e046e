// BatchSummary.cpp - the rows of the files from the journal's records, and
// the summary as text and as JSON.
#include "BatchSummary.h"

#include "SystemText.h"
#include "UnloadProgress.h"

#include <algorithm>
#include <cstdio>

namespace KarvelHost {

namespace {

// Turns journal records into one row per file, and rows into a text table with totals or a JSON
// object. SummaryOfJournals finds the distinct files of each journal and has RowOf replay the
// records for each. SummaryLines and SummaryJson both draw on Count, TotalsOf and CauseOf, so that
// the two outputs agree. Files known only by number, `unnamedNotRun`, have no row and must be
// added wherever files, or files not run, are counted.
std::size_t Count(const BatchSummary& summary, const char* result) {
    return static_cast<std::size_t>(std::count_if(summary.rows.begin(), summary.rows.end(),
                                                  [&](const BatchRow& row) { return row.result == result; }));
}

// The order of the tests matters. An unfinished row can still hold the end record of an earlier
// attempt, whose cause must not be given for the later one, so that case comes first.
std::string CauseOf(const BatchRow& row) {
    if (row.result == kUnfinished)
        return "the batch ended before this unload did";
    // A recorded cause goes before the general words below, for an interrupted unload too.
    if (row.end && !row.end->cause.empty())
        return row.end->cause;
    if (row.result == kInterrupted)
        return "interrupted";
    // A row without an end, such as one not run, gives an empty text, which Utf8OrNull makes a
    // JSON null.
    return row.end ? "the unload ended with status " + std::to_string(row.end->exitStatus) : "";
}

// Pads to `width` bytes and never cuts: Padded("7", 4, true) gives three blanks and "7". The early
// return also keeps the unsigned subtraction below from wrapping round.
std::string Padded(std::string text, size_t width, bool right = false) {
    if (text.size() >= width)
        return text;
    std::string blanks(width - text.size(), ' ');
    return right ? blanks + text : text + blanks;
}

// What this run wrote (a report's runs, all of them), and how many files
// an earlier run had done.
struct Totals {
    std::uint64_t written = 0;
    std::size_t earlier = 0;
};

Totals TotalsOf(const BatchSummary& summary) {
    Totals totals;
    for (const BatchRow& row : summary.rows) {
        totals.earlier += row.earlier ? 1 : 0;
        // The bytes of an earlier run's file are left out. With one earlier row of 100 bytes and
        // one new row of 50, `earlier` is 1 and `written` is 50.
        totals.written += row.end && !row.earlier ? row.end->bytesWritten : 0;
    }
    return totals;
}

nlohmann::ordered_json Utf8OrNull(const std::string& systemText) {
    return systemText.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(ToUtf8(systemText));
}

} // namespace

// Replays the records in their order, each match overwriting what the one before it set, so
// `records` must be oldest first. Database and folders stay those of `file`; the line number
// follows the newest match.
BatchRow RowOf(const JournalRecord& file, const std::vector<JournalRecord>& records) {
    BatchRow row;
    row.line = file.line;
    row.database = file.database;
    row.reloadDirectory = file.reloadDirectory;
    row.unloadDirectory = file.unloadDirectory;
    bool startedSinceEnd = false;
    for (const JournalRecord& record : records) {
        if (record.kind == JournalRecord::Kind::Run || !SameFile(record, file))
            continue;
        row.line = record.line;
        if (record.kind == JournalRecord::Kind::Start) {
            row.started = record.time;
            startedSinceEnd = true;
            continue;
        }
        // What is neither a Run nor a Start is taken as an end.
        row.end = record.end;
        row.ended = record.time;
        startedSinceEnd = false;
    }
    // For start, failed end, start, the result is kUnfinished while `row.end` still holds the
    // failed end. Only a file with neither a start nor an end comes out as kNotRun.
    row.result = startedSinceEnd ? kUnfinished : row.end ? row.end->result : kNotRun;
    return row;
}

// Each journal is taken by itself, so a file named in two journals gets two rows. No row is marked
// `earlier`, so TotalsOf adds up the bytes of every row that has an end.
BatchSummary SummaryOfJournals(const std::vector<std::vector<JournalRecord>>& journals) {
    BatchSummary summary;
    summary.command = "batch-report";
    for (const std::vector<JournalRecord>& records : journals) {
        std::size_t counted = 0;
        std::vector<const JournalRecord*> files;
        for (const JournalRecord& record : records) {
            if (record.kind == JournalRecord::Kind::Run) {
                // The largest count, not the sum: two runs over the same 10 files are still 10
                // files.
                counted = std::max(counted, record.files);
                continue;
            }
            // Compares with every file found so far, so the work grows with the square of the
            // number of files. The pointers lead into `records`, which must stay unchanged until
            // the rows are made.
            auto same = [&](const JournalRecord* file) { return SameFile(*file, record); };
            if (std::none_of(files.begin(), files.end(), same))
                files.push_back(&record);
        }
        for (const JournalRecord* file : files)
            summary.rows.push_back(RowOf(*file, records));
        // With 10 counted and 7 named, 3 are added; with 5 counted and 7 named, 0, where the bare
        // unsigned difference would wrap round.
        summary.unnamedNotRun += counted > files.size() ? counted - files.size() : 0;
    }
    return summary;
}

// A summary with no rows and no unnamed files counts as a success, 0 being equal to 0.
bool AllSucceeded(const BatchSummary& summary) {
    return summary.unnamedNotRun == 0 && Count(summary, kSucceeded) == summary.rows.size();
}

std::vector<std::string> SummaryLines(const BatchSummary& summary) {
    std::vector<const BatchRow*> failed;
    // The widths start at those of the headings and grow with the longest entry, so all rows must
    // be seen before the first line is made.
    size_t databaseWidth = std::string("database").size();
    size_t lineWidth = std::string("line").size();
    for (const BatchRow& row : summary.rows) {
        if (row.result == kSucceeded || row.result == kNotRun)
            continue;
        failed.push_back(&row);
        databaseWidth = std::max(databaseWidth, row.database.size());
        lineWidth = std::max(lineWidth, std::to_string(row.line).size());
    }
    const size_t resultWidth = std::string(kInterrupted).size();
    std::vector<std::string> lines;
    if (!failed.empty()) {
        lines.push_back(Padded("line", lineWidth, /*right=*/true) + "  " + Padded("result", resultWidth) + "  " +
                        Padded("database", databaseWidth) + "  cause");
        for (const BatchRow* row : failed)
            lines.push_back(Padded(std::to_string(row->line), lineWidth, /*right=*/true) + "  " +
                            Padded(row->result, resultWidth) + "  " + Padded(row->database, databaseWidth) + "  " +
                            CauseOf(*row));
    }

    const Totals sums = TotalsOf(summary);
    const std::size_t files = summary.rows.size() + summary.unnamedNotRun;
    // Gives, for example, "3 files: 2 succeeded (1 done earlier), 0 failed, 1 not run; " and then
    // the bytes. The files done earlier are a part of those before them, not an addition.
    std::string totals = std::to_string(files) + (files == 1 ? " file: " : " files: ") +
                         std::to_string(Count(summary, kSucceeded)) + " succeeded";
    if (sums.earlier > 0)
        totals += " (" + std::to_string(sums.earlier) + " done earlier)";
    totals += ", " + std::to_string(Count(summary, kFailed)) + " failed";
    // Unlike succeeded and failed, these are named only when there are some. `extra` brings in the
    // files without a row.
    const struct {
        const char* result;
        const char* words;
        std::size_t extra;
    } others[] = {
        {kInterrupted, "interrupted", 0},
        {kUnfinished, "unfinished", 0},
        {kNotRun, "not run", summary.unnamedNotRun},
    };
    for (const auto& other : others) {
        std::size_t count = Count(summary, other.result) + other.extra;
        if (count > 0)
            totals += ", " + std::to_string(count) + " " + other.words;
    }
    totals += "; " + ByteCountText(sums.written) + " written";
    if (summary.seconds) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, ", %.1f s", *summary.seconds);
        totals += seconds;
    }
    lines.push_back(totals);
    return lines;
}

// Every row gets the same members, with null for a value it lacks. ordered_json keeps the order of
// insertion, so the order of the assignments is the order in the output.
nlohmann::ordered_json SummaryJson(const BatchSummary& summary) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const BatchRow& row : summary.rows) {
        const FileEnd* end = row.end ? &*row.end : nullptr;
        // A row with kSucceeded must have an end, since the script and data file members read
        // through `end` on the strength of this alone. RowOf keeps to that: it takes the result
        // from the end itself.
        const bool succeeded = row.result == kSucceeded;
        nlohmann::ordered_json item;
        item["line"] = row.line;
        item["database"] = ToUtf8(row.database);
        item["reloadDir"] = ToUtf8(row.reloadDirectory);
        item["unloadDir"] = ToUtf8(row.unloadDirectory);
        item["result"] = row.result;
        item["earlier"] = row.earlier;
        // In an unfinished row that ended once before, the status, seconds and bytes are those of
        // that earlier end.
        item["exitStatus"] = end ? nlohmann::ordered_json(end->exitStatus) : nlohmann::ordered_json();
        item["cause"] = succeeded ? nlohmann::ordered_json() : Utf8OrNull(CauseOf(row));
        item["seconds"] = end ? nlohmann::ordered_json(end->seconds) : nlohmann::ordered_json();
        item["reloadScript"] = succeeded ? Utf8OrNull(end->reloadScript) : nlohmann::ordered_json();
        item["reloadScriptBytes"] =
            succeeded && end->script ? nlohmann::ordered_json(end->script->bytes) : nlohmann::ordered_json();
        item["dataFiles"] = succeeded ? nlohmann::ordered_json(end->dataFiles) : nlohmann::ordered_json();
        item["bytesWritten"] = end ? nlohmann::ordered_json(end->bytesWritten) : nlohmann::ordered_json();
        item["started"] = row.started.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(row.started);
        item["ended"] = row.ended.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(row.ended);
        rows.push_back(std::move(item));
    }
    nlohmann::ordered_json document;
    document["command"] = summary.command;
    document["files"] = summary.rows.size() + summary.unnamedNotRun;
    document["succeeded"] = Count(summary, kSucceeded);
    const Totals sums = TotalsOf(summary);
    document["doneEarlier"] = sums.earlier;
    document["failed"] = Count(summary, kFailed);
    document["interrupted"] = Count(summary, kInterrupted);
    document["unfinished"] = Count(summary, kUnfinished);
    document["notRun"] = Count(summary, kNotRun) + summary.unnamedNotRun;
    document["bytesWritten"] = sums.written;
    document["seconds"] = summary.seconds ? nlohmann::ordered_json(*summary.seconds) : nlohmann::ordered_json();
    document["rows"] = std::move(rows);
    return document;
}

} // namespace KarvelHost
