// Journal.h - what a batch keeps of its work, one JSON object a line: each
// run's start, and each file's start and end with its result and the sizes
// of what it wrote. A rerun reads it to skip what is done.
#pragma once

#include <nlohmann/json.hpp>
// The state of a hash is a member, so its struct must be known.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KarvelHost {

// A file's result, as the journal and the summary name it.
constexpr char kSucceeded[] = "succeeded";
constexpr char kFailed[] = "failed";
constexpr char kInterrupted[] = "interrupted";
// Started by a batch that ended before it could tell the end (killed).
constexpr char kUnfinished[] = "unfinished";
// Not started: the batch stopped first (--fail-fast, Ctrl-C), or a
// journal's run knew of more files than it started.
constexpr char kNotRun[] = "not-run";

// The reload script as a rerun finds it again: its size and a hash of its
// bytes, XXH32 (seed 0) in eight hex digits.
struct ScriptIdentity {
    std::uint64_t bytes = 0;
    std::string hash;
    bool operator==(const ScriptIdentity& other) const { return bytes == other.bytes && hash == other.hash; }
};

// The script's identity now; none when it cannot be read.
std::optional<ScriptIdentity> IdentityOf(const std::filesystem::path& script);

// XXH32 with seed 0 of bytes fed in parts of any size, by xxHash's own
// code: its state lives here, so nothing is allocated.
class Xxh32 {
public:
    Xxh32();
    void Add(const unsigned char* data, size_t size);
    std::uint32_t Value() const;

private:
    XXH32_state_t m_state;
};

// What a file's end record tells.
struct FileEnd {
    std::string result; // kSucceeded, kFailed or kInterrupted
    int exitStatus = 0;
    std::string cause; // "" on success
    double seconds = 0;
    std::string reloadScript; // as the unload printed it; "" unless it succeeded
    std::optional<ScriptIdentity> script;
    std::size_t dataFiles = 0;
    std::uint64_t bytesWritten = 0; // the script and the data files written
};

struct JournalRecord {
    enum class Kind { Run, Start, End } kind = Kind::Start;
    std::string time; // UTC, 2027-01-04T01:02:03Z

    // Run: the manifest, the shard ("0/1" for the whole manifest), and how
    // many files of it the shard holds.
    std::string manifest;
    std::string shard;
    std::size_t files = 0;

    // Start and End: the file, as its manifest line names it; the texts in
    // the system's code page.
    std::size_t line = 0;
    std::string database;
    std::string reloadDirectory;
    std::string unloadDirectory;

    FileEnd end; // End
};

// The record as one line of JSON, in UTF-8.
std::string RecordLine(const JournalRecord& record);

struct JournalText {
    std::vector<JournalRecord> records;
    // Empty when every line was read; else which one could not be.
    std::string problem;
};

// The records of a journal's text; `name` is for the problem's text.
JournalText ParseJournal(const std::string& text, const std::string& name);

// Whether two records are of the same file: the same three paths.
bool SameFile(const JournalRecord& a, const JournalRecord& b);

// The time now, as the journal writes it.
std::string UtcNow();

} // namespace KarvelHost
