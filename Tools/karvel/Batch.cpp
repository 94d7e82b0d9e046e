// Batch.cpp - the batch: the manifest and the connection strings read and
// checked, the journal read, then the unloads run side by side, each step
// in the journal before the next, and the summary.
#include "Batch.h"

#include "BatchSystem.h"
#include "BatchSummary.h"
#include "Connection.h"
#include "Interrupt.h"
#include "Journal.h"
#include "Manifest.h"
#include "SystemText.h"
#include "Terminal.h"
#include "UnloadProgress.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace KarvelHost {

namespace {

constexpr int kExitSucceeded = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// Enough to keep a machine's disks busy, where more would only make each
// unload wait longer for them.
constexpr unsigned kMostDefaultJobs = 8;
constexpr std::chrono::milliseconds kRedrawPeriod(250);

void Say(std::FILE* stream, const std::string& line) {
    WriteText(stream, line + "\n");
}

int Refuse(const std::string& problem, const std::string& topic) {
    Say(stderr, "karvel: " + problem);
    Say(stderr, HintLine(topic));
    return kExitUsage;
}

// The whole file; false, with `problem` set, when it cannot be read.
bool ReadWhole(const std::string& name, std::string& text, std::string& problem) {
    errno = 0;
    std::ifstream file(ToolsPath(name), std::ios::binary);
    std::ostringstream bytes;
    if (file)
        bytes << file.rdbuf();
    if (!file || file.bad()) {
        problem = "cannot read " + name + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    text = bytes.str();
    return true;
}

// The summary on standard output, as text or as JSON.
void TellSummary(const BatchSummary& summary, bool json) {
    if (json) {
        std::string text = SummaryJson(summary).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        std::printf("%s\n", text.c_str());
        return;
    }
    for (const std::string& line : SummaryLines(summary))
        Say(stdout, line);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "40 s", "12 min", "2 h 05 min".
std::string DurationText(double seconds) {
    auto whole = static_cast<long>(seconds + 0.5);
    if (whole < 60)
        return std::to_string(whole) + " s";
    long minutes = (whole + 30) / 60;
    if (minutes < 60)
        return std::to_string(minutes) + " min";
    char text[32];
    std::snprintf(text, sizeof text, "%ld h %02ld min", minutes / 60, minutes % 60);
    return text;
}

// The sizes of the files in `folder` that are not in `before`, or were
// written since, leaving `except` out.
std::uint64_t WrittenBytes(const FileTimes& before, const std::filesystem::path& folder,
                           const std::filesystem::path& except) {
    std::uint64_t bytes = 0;
    for (const auto& [file, time] : FilesIn(folder)) {
        auto earlier = before.find(file);
        if (file == except || (earlier != before.end() && earlier->second == time))
            continue;
        std::error_code error;
        std::uintmax_t size = std::filesystem::file_size(file, error);
        bytes += error ? 0 : size;
    }
    return bytes;
}

// What the unload's exit, its JSON and its errors tell of the file.
FileEnd EndOf(const ChildEnd& child, double seconds) {
    FileEnd end;
    end.exitStatus = child.status;
    end.seconds = seconds;
    nlohmann::json document = nlohmann::json::parse(child.output, nullptr, /*allow_exceptions=*/false);
    auto text = [&](const char* key) {
        std::string system;
        std::string problem;
        if (document.is_object() && document.contains(key) && document[key].is_string())
            Utf8ToSystem(document[key].get<std::string>(), system, problem);
        return system;
    };
    if (child.status == kExitSucceeded) {
        end.result = kSucceeded;
        end.reloadScript = text("reloadScript");
        if (document.is_object() && document.contains("dataFiles") && document["dataFiles"].is_number())
            end.dataFiles = document["dataFiles"].get<std::size_t>();
        return end;
    }
    end.result = child.status == kExitInterrupted ? kInterrupted : kFailed;
    end.cause = text("cause");
    if (!end.cause.empty())
        return end;
    // Without JSON (a usage error, an interrupt), its last word on standard
    // error tells why.
    std::istringstream lines(child.errors);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("karvel: ", 0) == 0 && line.rfind("karvel: warning: ", 0) != 0)
            end.cause = line.substr(8);
    }
    if (end.cause.empty())
        end.cause = "the unload ended with status " + std::to_string(child.status);
    return end;
}

// The status line's forms, widest first.
std::vector<std::string> StatusForms(std::size_t done, std::size_t failed, std::size_t running, std::size_t files,
                                     std::uint64_t bytes, const std::string& left) {
    std::string counts = std::to_string(done) + " of " + std::to_string(files) + " done, " + std::to_string(failed) +
                         " failed, " + std::to_string(running) + " running";
    std::string leftPart = left.empty() ? "" : ", " + left + " left";
    std::string shortCount = std::to_string(done) + "/" + std::to_string(files);
    return {
        "batch: " + counts + ", " + ByteCountText(bytes) + " written" +
            (left.empty() ? "" : ", about " + left + " left"),
        counts + ", " + ByteCountText(bytes) + leftPart,
        counts,
        shortCount + ", " + std::to_string(failed) + " failed",
        shortCount,
    };
}

// While it lives, a thread of its own redraws the status line about four
// times a second with what `forms` tells then. The destructor stops and
// joins the thread and clears the line.
class Redrawn {
public:
    Redrawn(StatusLine& line, std::function<std::vector<std::string>()> forms)
        : m_line(line), m_forms(std::move(forms)), m_thread(&Redrawn::Run, this) {}
    ~Redrawn() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
        m_line.Clear();
    }
    Redrawn(const Redrawn&) = delete;
    Redrawn& operator=(const Redrawn&) = delete;

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            m_line.Show(m_forms());
            lock.lock();
            m_wake.wait_for(lock, kRedrawPeriod, [this] { return m_stopping; });
        }
    }

    StatusLine& m_line;
    const std::function<std::vector<std::string>()> m_forms;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread; // last: it starts once the rest is ready
};

// One file of the batch.
struct Job {
    const ManifestEntry* entry = nullptr;
    JournalRecord file;     // its paths, as its records name them
    std::string connection; // in UTF-8, as the unload reads it on standard input
    bool earlier = false;   // done by an earlier run, left as it was
};

// An unload running.
struct Running {
    std::size_t job = 0;
    std::unique_ptr<ChildProcess> child;
    std::chrono::steady_clock::time_point start;
    FileTimes before;                        // the unload folder's files at the start
    std::unique_ptr<DirectoryGrowth> growth; // for the status line alone
    std::thread waiter;
};

// The shared state of the main thread, the unloads' waiters, the status
// line and the interrupt.
struct Board {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<Running*, ChildEnd>> ended;
    int interrupts = 0;
};

class BatchRun {
public:
    BatchRun(const Request& request, std::filesystem::path program, const BatchHooks& hooks)
        : m_request(request), m_program(std::move(program)), m_hooks(hooks),
          m_statusLine(stderr, [] { return TerminalColumns(stderr); }) {}

    int Run();

private:
    std::string Prepare();
    bool ReadConnections(std::string& problem);
    void Record(const JournalRecord& record);
    void Start(std::size_t job);
    void Finish(Running* running, const ChildEnd& child);
    void Tell(const std::string& line) {
        m_statusLine.WriteAbove([&](std::FILE* stream) { Say(stream, line); });
    }
    std::size_t RunningCount() {
        std::lock_guard<std::mutex> lock(m_board.mutex);
        return m_running.size();
    }
    std::vector<std::string> Status();
    int Summary();

    const Request& m_request;
    const std::filesystem::path m_program;
    const BatchHooks& m_hooks;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    StatusLine m_statusLine;

    Manifest m_manifest;
    std::vector<Job> m_jobs;
    std::unique_ptr<JournalFile> m_journal;
    std::vector<JournalRecord> m_records;

    Board m_board;
    std::atomic<bool> m_started{false};
    std::vector<std::unique_ptr<Running>> m_running; // guarded by the board's mutex
    std::size_t m_completed = 0;                     // in this run; guarded too
    std::size_t m_failed = 0;                        // guarded too
    std::size_t m_toRun = 0;
    std::uint64_t m_written = 0; // guarded too
    bool m_interrupted = false;
};

std::string ShardText(const Request& request) {
    return std::to_string(request.shardIndex) + "/" + std::to_string(request.shardCount);
}

std::string BatchRun::Prepare() {
    std::string text;
    std::string problem;
    if (!ReadWhole(m_request.manifest, text, problem))
        return problem;
    m_manifest = ParseManifest(text, m_request.jsonLinesManifest ? ManifestFormat::JsonLines : ManifestFormat::Tsv);
    if (!m_manifest.problem.empty())
        return m_request.manifest + ": " + m_manifest.problem;
    for (const ManifestEntry& entry : m_manifest.entries) {
        if (ShardOf(entry, m_request.shardCount) != m_request.shardIndex)
            continue;
        Job job;
        job.entry = &entry;
        job.file.line = entry.line;
        job.file.database = entry.database;
        job.file.reloadDirectory = entry.reloadDirectory;
        job.file.unloadDirectory = entry.unloadDirectory;
        m_jobs.push_back(std::move(job));
    }
    if (!ReadConnections(problem))
        return problem;

    const std::string journal = m_request.journal.empty() ? DefaultJournal(m_request) : m_request.journal;
    m_journal = JournalFile::Open(ToolsPath(journal), text, problem);
    if (!m_journal)
        return problem;
    JournalText read = ParseJournal(text, journal);
    if (!read.problem.empty())
        return read.problem;
    m_records = std::move(read.records);
    for (const JournalRecord& record : m_records) {
        if (record.kind == JournalRecord::Kind::Run && record.shard != ShardText(m_request))
            return "the journal " + journal + " is of shard " + record.shard + ", not " + ShardText(m_request) +
                   ": each shard keeps a journal of its own";
    }
    // Done, and its script still the one the unload wrote: left as it is.
    for (Job& job : m_jobs) {
        BatchRow row = RowOf(job.file, m_records);
        if (row.result != kSucceeded || !row.end->script)
            continue;
        std::optional<ScriptIdentity> now = IdentityOf(ToolsPath(row.end->reloadScript));
        job.earlier = now && *now == *row.end->script;
    }
    return "";
}

// Each source once, before anything starts: a file that cannot be read
// stops the batch before the first unload, not at the hundredth.
bool BatchRun::ReadConnections(std::string& problem) {
    const char* environment = std::getenv(kConnectionVariable);
    std::map<std::string, ConnectionText> read;
    for (Job& job : m_jobs) {
        Request source;
        source.connectionFile = !job.entry->connectionFile.empty() ? job.entry->connectionFile
                                : m_request.hasConnectionFile      ? m_request.connectionFile
                                                                   : "";
        source.hasConnectionFile = !source.connectionFile.empty();
        std::string key = source.hasConnectionFile ? "file " + source.connectionFile : "environment";
        if (!source.hasConnectionFile && (environment == nullptr || *environment == '\0')) {
            problem = m_request.manifest + ": line " + std::to_string(job.entry->line) +
                      " names no connection file, and neither --connection-file nor " + kConnectionVariable +
                      " gives a connection string";
            return false;
        }
        auto found = read.find(key);
        if (found == read.end())
            found = read.emplace(key, ReadConnection(source, environment, stdin)).first;
        if (!found->second.problem.empty()) {
            problem = m_request.manifest + ": line " + std::to_string(job.entry->line) + ": " + found->second.problem;
            return false;
        }
        job.connection = ToUtf8(found->second.text);
    }
    return true;
}

// A record that cannot reach the disk leaves the journal unable to tell
// what was done: the batch ends at once, its unloads with it, and a rerun
// does again whatever has no end in the journal.
void BatchRun::Record(const JournalRecord& record) {
    std::string problem;
    if (!m_journal->Append(RecordLine(record), problem)) {
        m_statusLine.WriteLast([&](std::FILE* stream) { Say(stream, "karvel: batch: " + problem); });
        std::fflush(stdout);
        EndProcess(kExitFailed);
    }
    m_records.push_back(record);
    if (m_hooks.afterRecord)
        m_hooks.afterRecord();
}

void BatchRun::Start(std::size_t index) {
    const Job& job = m_jobs[index];
    JournalRecord start = job.file;
    start.kind = JournalRecord::Kind::Start;
    start.time = UtcNow();
    Record(start);

    auto running = std::make_unique<Running>();
    running->job = index;
    running->start = std::chrono::steady_clock::now();
    std::filesystem::path unloadFolder = ToolsPath(job.entry->unloadDirectory);
    running->before = FilesIn(unloadFolder);
    if (IsTerminal(stderr))
        running->growth = std::make_unique<DirectoryGrowth>(
            std::vector<std::filesystem::path>{ToolsPath(job.entry->reloadDirectory), unloadFolder});
    const std::vector<std::string> arguments = {
        "--json",
        "unload",
        "--reload-dir",
        job.entry->reloadDirectory,
        "--unload-dir",
        job.entry->unloadDirectory,
        "--database",
        job.entry->database,
        "--connection-file",
        "-",
    };
    std::string problem;
    running->child = ChildProcess::Start(m_program, arguments, job.connection, problem);
    Running* raw = running.get();
    {
        std::lock_guard<std::mutex> lock(m_board.mutex);
        m_running.push_back(std::move(running));
    }
    if (!raw->child) {
        ChildEnd failed;
        failed.status = 255;
        failed.errors = "karvel: " + problem + "\n";
        std::lock_guard<std::mutex> lock(m_board.mutex);
        m_board.ended.emplace_back(raw, std::move(failed));
        return;
    }
    raw->waiter = std::thread([this, raw] {
        ChildEnd end = raw->child->Wait();
        {
            std::lock_guard<std::mutex> lock(m_board.mutex);
            m_board.ended.emplace_back(raw, std::move(end));
        }
        m_board.changed.notify_all();
    });
}

void BatchRun::Finish(Running* running, const ChildEnd& child) {
    if (running->waiter.joinable())
        running->waiter.join();
    const Job& job = m_jobs[running->job];
    JournalRecord end = job.file;
    end.kind = JournalRecord::Kind::End;
    end.end = EndOf(child, SecondsSince(running->start));
    if (end.end.result == kSucceeded) {
        std::filesystem::path script = ToolsPath(end.end.reloadScript);
        end.end.script = IdentityOf(script);
        std::uint64_t scriptBytes = end.end.script ? end.end.script->bytes : 0;
        end.end.bytesWritten =
            scriptBytes + WrittenBytes(running->before, ToolsPath(job.entry->unloadDirectory), script);
    }
    end.time = UtcNow();
    Record(end);

    std::istringstream lines(child.errors);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("karvel: warning: ", 0) == 0)
            Tell("karvel: " + job.entry->database + ": " + line.substr(8));
    }
    if (end.end.result == kFailed)
        Tell("karvel: failed: line " + std::to_string(job.entry->line) + ", " + job.entry->database + ": " +
             end.end.cause);
    std::lock_guard<std::mutex> lock(m_board.mutex);
    ++m_completed;
    m_failed += end.end.result == kSucceeded ? 0 : 1;
    m_written += end.end.bytesWritten;
    m_running.erase(std::find_if(m_running.begin(), m_running.end(),
                                 [&](const std::unique_ptr<Running>& kept) { return kept.get() == running; }));
}

std::vector<std::string> BatchRun::Status() {
    std::lock_guard<std::mutex> lock(m_board.mutex);
    std::uint64_t bytes = m_written;
    for (const std::unique_ptr<Running>& running : m_running)
        bytes += running->growth ? running->growth->Sample() : 0;
    std::size_t earlier = m_jobs.size() - m_toRun;
    std::string left;
    double elapsed = SecondsSince(m_start);
    if (m_completed > 0 && m_completed < m_toRun)
        left = DurationText(elapsed / static_cast<double>(m_completed) * static_cast<double>(m_toRun - m_completed));
    return StatusForms(earlier + m_completed - m_failed, m_failed, m_running.size(), m_jobs.size(), bytes, left);
}

int BatchRun::Summary() {
    BatchSummary summary;
    summary.command = "batch";
    summary.seconds = SecondsSince(m_start);
    for (const Job& job : m_jobs) {
        BatchRow row = RowOf(job.file, m_records);
        row.earlier = job.earlier;
        summary.rows.push_back(std::move(row));
    }
    TellSummary(summary, m_request.json);
    if (m_interrupted)
        return kExitInterrupted;
    return AllSucceeded(summary) ? kExitSucceeded : kExitFailed;
}

int BatchRun::Run() {
    // Before the first unload starts, Ctrl-C ends the batch at once, as it
    // ends unload before its call. Then it stops the unloads, which the
    // console or the terminal has told too, and the batch waits for them.
    // A second Ctrl-C ends the batch at once, its unloads with it: the
    // journal then holds no end for them, and a rerun does them again.
    InterruptWatch interrupts([this] {
        if (!m_started.load()) {
            Say(stderr, "karvel: interrupted");
            std::fflush(stderr);
            EndProcess(kExitInterrupted);
        }
        std::unique_lock<std::mutex> lock(m_board.mutex);
        if (++m_board.interrupts > 1) {
            lock.unlock();
            m_statusLine.WriteLast([](std::FILE* stream) { Say(stream, "karvel: interrupted again: ending now"); });
            std::fflush(stdout);
            EndProcess(kExitInterrupted);
        }
        m_board.changed.notify_all();
    });

    std::string problem = Prepare();
    if (!problem.empty())
        return Refuse("batch: " + problem, "batch");
    if (m_program.empty())
        return Refuse("batch: cannot tell this program's own file, to run the unloads", "batch");

    JournalRecord run;
    run.kind = JournalRecord::Kind::Run;
    run.time = UtcNow();
    run.manifest = m_request.manifest;
    run.shard = ShardText(m_request);
    run.files = m_jobs.size();
    Record(run);

    std::vector<std::size_t> toRun;
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        if (!m_jobs[i].earlier)
            toRun.push_back(i);
    }
    m_toRun = toRun.size();
    const unsigned jobs = m_request.jobs != 0
                              ? m_request.jobs
                              : std::max(1u, std::min(kMostDefaultJobs, std::thread::hardware_concurrency()));
    m_started = true;
    {
        std::optional<Redrawn> statusLine;
        if (IsTerminal(stderr))
            statusLine.emplace(m_statusLine, [this] { return Status(); });
        bool stopping = false;
        bool forwarded = false;
        for (std::size_t next = 0;;) {
            for (; !stopping && next < toRun.size() && RunningCount() < jobs; ++next)
                Start(toRun[next]);
            std::unique_lock<std::mutex> lock(m_board.mutex);
            if (m_running.empty())
                break;
            m_board.changed.wait(lock,
                                 [&] { return !m_board.ended.empty() || (m_board.interrupts > 0 && !forwarded); });
            if (m_board.interrupts > 0 && !forwarded) {
                forwarded = true;
                stopping = true;
                m_interrupted = true;
                for (const std::unique_ptr<Running>& running : m_running) {
                    if (running->child)
                        running->child->Interrupt();
                }
            }
            std::deque<std::pair<Running*, ChildEnd>> ended;
            ended.swap(m_board.ended);
            lock.unlock();
            for (auto& [running, child] : ended) {
                Finish(running, child);
                stopping = stopping || (m_request.failFast && child.status != kExitSucceeded);
            }
        }
    }
    return Summary();
}

} // namespace

std::string DefaultJournal(const Request& request) {
    if (request.shardCount == 1)
        return request.manifest + ".journal";
    return request.manifest + ".shard-" + std::to_string(request.shardIndex) + "-of-" +
           std::to_string(request.shardCount) + ".journal";
}

int RunBatch(const Request& request, const std::filesystem::path& program, const BatchHooks& hooks) {
    return BatchRun(request, program, hooks).Run();
}

int RunBatchReport(const Request& request) {
    std::vector<std::vector<JournalRecord>> journals;
    for (const std::string& name : request.journals) {
        std::string text;
        std::string problem;
        if (!ReadWhole(name, text, problem))
            return Refuse("batch-report: " + problem, "batch-report");
        // A batch that runs, or was killed in the middle of a write, may
        // have its last line torn.
        text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        JournalText read = ParseJournal(text, name);
        if (!read.problem.empty())
            return Refuse("batch-report: " + read.problem, "batch-report");
        journals.push_back(std::move(read.records));
    }
    BatchSummary summary = SummaryOfJournals(journals);
    TellSummary(summary, request.json);
    return AllSucceeded(summary) ? kExitSucceeded : kExitFailed;
}

} // namespace KarvelHost
