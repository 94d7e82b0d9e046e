// ReadAheadFileTest.cpp - the read-ahead VFS: what it reads is the file's
// bytes whatever the order of the reads, runs of reads reach the file below
// in few large pieces, and what the buffer cannot serve is the file below's
// to answer.
#include "ReadAheadFile.h"
#include "ScratchFolder.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using DBToolsEngine::kReadAheadMost;
using DBToolsEngine::kReadAheadStreams;

// ---- A VFS below that records the reads that reach it ----------------------

struct Read {
    sqlite3_int64 offset;
    int amount;
    bool operator==(const Read& other) const { return offset == other.offset && amount == other.amount; }
};

std::vector<Read> g_readsBelow;
const sqlite3_io_methods* g_defaultMethods = nullptr;
sqlite3_io_methods g_recordingMethods;

int RecordingRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    g_readsBelow.push_back({offset, amount});
    return g_defaultMethods->xRead(file, out, amount, offset);
}

int RecordingOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
    const int opened = system->xOpen(system, name, file, flags, outFlags);
    if (file->pMethods != nullptr) {
        g_defaultMethods = file->pMethods;
        g_recordingMethods = *file->pMethods;
        g_recordingMethods.xRead = RecordingRead;
        file->pMethods = &g_recordingMethods;
    }
    return opened;
}

// The read-ahead VFS over the recording one, registered once.
sqlite3_vfs* ReadAheadOverRecording() {
    static sqlite3_vfs recording = [] {
        sqlite3_vfs vfs = *sqlite3_vfs_find(nullptr);
        vfs.pNext = nullptr;
        vfs.zName = "recording";
        vfs.xOpen = RecordingOpen;
        return vfs;
    }();
    static const int registered = DBToolsEngine::RegisterReadAheadVfs("readahead-test", &recording);
    EXPECT_EQ(registered, SQLITE_OK);
    return sqlite3_vfs_find("readahead-test");
}

// A file of the VFS, open while the object lives.
class OpenFile {
public:
    OpenFile(sqlite3_vfs* vfs, const fs::path& path, int flags)
        : m_memory(new char[vfs->szOsFile]()), m_file(reinterpret_cast<sqlite3_file*>(m_memory.get())) {
        // A database file's name as SQLite hands it on: its parameters,
        // none here, follow it up to two NULs.
        m_name = path.u8string() + std::string(3, '\0');
        m_opened = vfs->xOpen(vfs, m_name.c_str(), m_file, flags, nullptr);
    }
    ~OpenFile() {
        if (m_file->pMethods != nullptr)
            m_file->pMethods->xClose(m_file);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int Opened() const { return m_opened; }
    int Read(std::string& out, int amount, sqlite3_int64 offset) {
        out.assign(static_cast<std::size_t>(amount), '?');
        return m_file->pMethods->xRead(m_file, &out[0], amount, offset);
    }
    int Lock(int level) { return m_file->pMethods->xLock(m_file, level); }
    int Unlock(int level) { return m_file->pMethods->xUnlock(m_file, level); }

private:
    std::unique_ptr<char[]> m_memory;
    sqlite3_file* m_file;
    std::string m_name;
    int m_opened;
};

constexpr int kMainDatabase = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY;
constexpr int kPage = 4096;

// Bytes that differ from place to place, so that a read from a wrong offset
// shows; `seed` makes another file of them.
std::string Bytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A read that the test asks for, in the order asked.
using Pattern = std::vector<Read>;

Pattern Onward(sqlite3_int64 from, sqlite3_int64 to, int amount) {
    Pattern reads;
    for (sqlite3_int64 offset = from; offset + amount <= to; offset += amount)
        reads.push_back({offset, amount});
    return reads;
}

Pattern Back(sqlite3_int64 from, sqlite3_int64 to, int amount) {
    Pattern reads;
    for (sqlite3_int64 offset = to - amount; offset >= from; offset -= amount)
        reads.push_back({offset, amount});
    return reads;
}

// The reads of the patterns taken in turn, one of each at a time, as a
// check reads a table and its indexes side by side.
Pattern Interleaved(const std::vector<Pattern>& patterns) {
    Pattern reads;
    for (std::size_t at = 0;; ++at) {
        bool any = false;
        for (const Pattern& pattern : patterns)
            if (at < pattern.size()) {
                reads.push_back(pattern[at]);
                any = true;
            }
        if (!any)
            return reads;
    }
}

// Pages far apart from each other, in no order.
Pattern Scattered(sqlite3_int64 size, int count) {
    Pattern reads;
    const sqlite3_int64 pages = size / kPage;
    for (int i = 0; i < count; ++i)
        reads.push_back({(i * 7919 % pages) * kPage, kPage});
    return reads;
}

// Pages `step` bytes apart, onward from `from` to `to`.
Pattern PagesApart(sqlite3_int64 from, sqlite3_int64 to, sqlite3_int64 step) {
    Pattern reads;
    for (sqlite3_int64 offset = from; offset + kPage <= to; offset += step)
        reads.push_back({offset, kPage});
    return reads;
}

// Two pages in a row, then two more far from them, `count` times over: the
// pages of small b-trees, one after another.
Pattern PairsFarApart(sqlite3_int64 size, int count) {
    Pattern reads;
    for (const Read& first : Scattered(size - kPage, count)) {
        reads.push_back(first);
        reads.push_back({first.offset + kPage, kPage});
    }
    return reads;
}

Pattern Joined(Pattern first, const Pattern& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

Pattern Reversed(Pattern pattern) {
    std::reverse(pattern.begin(), pattern.end());
    return pattern;
}

long long TotalBytes(const std::vector<Read>& reads) {
    long long bytes = 0;
    for (const Read& r : reads)
        bytes += r.amount;
    return bytes;
}

class ReadAheadFileTest : public testing::Test {
protected:
    void SetUp() override {
        m_vfs = ReadAheadOverRecording();
        ASSERT_NE(m_vfs, nullptr);
        WriteFile(m_path, m_bytes);
        g_readsBelow.clear();
    }

    // Reads the pattern through a file of its own, opened with `flags` and
    // closed again, with only its reads recorded below.
    void ReadThroughAFile(const Pattern& pattern, int flags = kMainDatabase) {
        g_readsBelow.clear();
        OpenFile file(m_vfs, m_path, flags);
        ASSERT_EQ(file.Opened(), SQLITE_OK);
        ExpectTheFilesBytes(file, pattern);
    }

    // Reads the pattern through `file`, each read checked against the bytes.
    void ExpectTheFilesBytes(OpenFile& file, const Pattern& pattern) {
        std::string read;
        for (const Read& r : pattern) {
            ASSERT_EQ(file.Read(read, r.amount, r.offset), SQLITE_OK) << "at " << r.offset;
            ASSERT_EQ(read, m_bytes.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.amount)))
                << r.amount << " bytes at " << r.offset;
        }
    }

    Testing::ScratchFolder m_folder{"readahead"};
    const fs::path m_path = m_folder.Path() / "file.db";
    // Three megabytes and a piece: the end lies inside a page.
    const std::string m_bytes = Bytes(3 * 1024 * 1024 + 1234, 1);
    const sqlite3_int64 m_size = static_cast<sqlite3_int64>(m_bytes.size());
    sqlite3_vfs* m_vfs = nullptr;
};

// Every way of reading gives the file's bytes: runs onward and back, reads
// that cross the edges of what was read ahead, runs side by side, jumps.
TEST_F(ReadAheadFileTest, EveryReadGivesTheFilesBytes) {
    const sqlite3_int64 third = m_size / 3 / kPage * kPage;
    const struct {
        const char* name;
        Pattern pattern;
    } cases[] = {
        {"pages onward", Onward(0, m_size, kPage)},
        {"pages back", Back(0, m_size / kPage * kPage, kPage)},
        {"odd pieces across every edge", Onward(0, m_size, 1000)},
        {"pieces back across every edge", Back(17, m_size, 999)},
        {"pieces as large as a window", Onward(12, m_size, kReadAheadMost)},
        {"more runs than streams",
         Interleaved({Onward(0, third, kPage), Back(third, 2 * third, kPage), Onward(2 * third, m_size, kPage),
                      Onward(kPage / 2, third, kPage), Back(0, third, kPage), Onward(third, m_size, kPage)})},
        {"pages far apart", Scattered(m_size, 200)},
        {"a header, then pages onward",
         [&] {
             Pattern reads = {{0, 100}, {24, 16}, {0, kPage}};
             for (const Read& r : Onward(kPage, m_size, kPage))
                 reads.push_back(r);
             return reads;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFile file(m_vfs, m_path, kMainDatabase);
        ASSERT_EQ(file.Opened(), SQLITE_OK);
        ExpectTheFilesBytes(file, c.pattern);
    }
}

// A run of reads reaches the file below in a few large pieces, never larger
// than a window, and one run for each stream is followed at once.
TEST_F(ReadAheadFileTest, RunsOfReadsReachTheFileBelowInLargePieces) {
    const sqlite3_int64 quarter = m_size / 4 / kPage * kPage;
    const struct {
        const char* name;
        Pattern pattern;
    } cases[] = {
        {"pages onward", Onward(0, m_size, kPage)},
        {"pages back", Back(0, m_size / kPage * kPage, kPage)},
        {"every other page onward",
         [&] {
             Pattern reads;
             for (sqlite3_int64 offset = 0; offset + kPage <= m_size; offset += 2 * kPage)
                 reads.push_back({offset, kPage});
             return reads;
         }()},
        {"as many runs as streams side by side",
         Interleaved({Onward(0, quarter, kPage), Back(quarter, 2 * quarter, kPage),
                      Onward(2 * quarter, 3 * quarter, kPage), Onward(3 * quarter, m_size, kPage)})},
    };
    static_assert(kReadAheadStreams >= 4, "the cases run four streams at once");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadThroughAFile(c.pattern);
        // A page read alone where a run starts, then windows of two pages
        // doubling to the most: for three megabytes, about 20 reads
        // a run, where each page was a read of its own.
        EXPECT_LT(g_readsBelow.size(), c.pattern.size() / 10);
        for (const Read& below : g_readsBelow) {
            EXPECT_LE(below.amount, kReadAheadMost);
            EXPECT_GE(below.offset, 0);
            EXPECT_LE(below.offset + below.amount, m_size) << "a read ahead stays within the file";
        }
    }
}

// Reads with no run among them, and every file but a database opened
// read-only, reach the file below one for one, as asked: reading about
// costs nothing more.
TEST_F(ReadAheadFileTest, ReadsThatFormNoRunAndOtherFilesPassAsTheyAre) {
    const struct {
        const char* name;
        int flags;
        Pattern pattern;
    } cases[] = {
        {"pages far apart", kMainDatabase, Scattered(m_size, 300)},
        {"a journal read onward", SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_READONLY, Onward(0, m_size, kPage)},
        {"a database open for writing", SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, Onward(0, m_size, kPage)},
        {"a write-ahead log read onward", SQLITE_OPEN_WAL | SQLITE_OPEN_READONLY, Onward(0, m_size, kPage)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadThroughAFile(c.pattern, c.flags);
        EXPECT_EQ(g_readsBelow, c.pattern);
    }
}

// Reads a few pages apart, as look-ups in an index land, are no run, even
// on from one: what reaches the file below is at most twice what was
// asked, and one window more where a run ended, in no more reads than
// were asked for. Two pages in a row, all that a small b-tree may hold,
// take a small window.
TEST_F(ReadAheadFileTest, ReadsAFewPagesApartReadLittleMoreThanTheyAsk) {
    const sqlite3_int64 megabyte = 1024 * 1024;
    const struct {
        const char* name;
        Pattern pattern;
    } cases[] = {
        {"pages 40 KB apart onward", PagesApart(0, m_size, 40 * 1024)},
        {"pages 40 KB apart back", Reversed(PagesApart(0, m_size, 40 * 1024))},
        {"pages 80 KB apart, on from a run",
         Joined(Onward(0, megabyte, kPage), PagesApart(megabyte, m_size, 80 * 1024))},
        {"pages 80 KB apart, back from a run",
         Joined(Back(2 * megabyte, m_size / kPage * kPage, kPage), Reversed(PagesApart(0, 2 * megabyte, 80 * 1024)))},
        {"two pages in a row, far apart", PairsFarApart(m_size, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadThroughAFile(c.pattern);
        const long long asked = TotalBytes(c.pattern);
        EXPECT_LE(TotalBytes(g_readsBelow), 2 * asked + kReadAheadMost) << "for " << asked << " bytes asked";
        EXPECT_LE(g_readsBelow.size(), c.pattern.size());
    }
}

// A read past the end, at the end of a run or on its own, is answered as
// the file below answers it: a short read, its missing bytes zeros.
TEST_F(ReadAheadFileTest, AReadPastTheEndIsAShortReadFilledWithZeros) {
    const sqlite3_int64 lastPage = m_size / kPage * kPage;
    const struct {
        const char* name;
        Pattern before;
        sqlite3_int64 offset;
    } cases[] = {
        {"the last page, after a run", Onward(0, lastPage, kPage), lastPage},
        {"the last page, alone", {}, lastPage},
        {"beyond the end, after a run", Onward(0, lastPage, kPage), m_size + kPage},
        {"beyond the end, alone", {}, m_size + 10 * kPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFile file(m_vfs, m_path, kMainDatabase);
        ASSERT_EQ(file.Opened(), SQLITE_OK);
        ExpectTheFilesBytes(file, c.before);
        std::string read;
        EXPECT_EQ(file.Read(read, kPage, c.offset), SQLITE_IOERR_SHORT_READ);
        const std::size_t held = c.offset < m_size ? static_cast<std::size_t>(m_size - c.offset) : 0;
        EXPECT_EQ(read.substr(0, held), m_bytes.substr(m_bytes.size() - held));
        EXPECT_EQ(read.substr(held), std::string(kPage - held, '\0'));
    }
}

// What was read ahead is a copy taken under a lock: once the lock is taken
// or let go, the file is read anew, and a file cut short is answered by the
// file below wherever the copy does not reach.
TEST_F(ReadAheadFileTest, AFileThatChangesIsReadAnewOnceALockChanges) {
    const std::string other = Bytes(m_bytes.size(), 2);
    const Pattern firstMegabyte = Onward(0, 1024 * 1024, kPage);
    const struct {
        const char* name;
        int (*change)(OpenFile&);
    } relocks[] = {
        {"a lock let go", [](OpenFile& file) { return file.Unlock(SQLITE_LOCK_NONE); }},
        {"a lock taken", [](OpenFile& file) { return file.Lock(SQLITE_LOCK_SHARED); }},
    };
    for (const auto& relock : relocks) {
        SCOPED_TRACE(relock.name);
        WriteFile(m_path, m_bytes);
        OpenFile file(m_vfs, m_path, kMainDatabase);
        ASSERT_EQ(file.Opened(), SQLITE_OK);
        ExpectTheFilesBytes(file, firstMegabyte);
        // The run's last window holds pages beyond those read; another
        // program writes them anew.
        std::fstream(m_path, std::ios::in | std::ios::out | std::ios::binary) << other;
        ASSERT_EQ(relock.change(file), SQLITE_OK);
        std::string read;
        for (const Read& r : Onward(1024 * 1024, 2 * 1024 * 1024, kPage)) {
            ASSERT_EQ(file.Read(read, r.amount, r.offset), SQLITE_OK);
            ASSERT_EQ(read, other.substr(static_cast<std::size_t>(r.offset), kPage)) << "at " << r.offset;
        }
        file.Unlock(SQLITE_LOCK_NONE);
    }

    // Cut short in the middle of a run: what lies beyond the copy, and
    // beyond the new end, is a short read filled with zeros.
    WriteFile(m_path, m_bytes);
    OpenFile file(m_vfs, m_path, kMainDatabase);
    ASSERT_EQ(file.Opened(), SQLITE_OK);
    ExpectTheFilesBytes(file, firstMegabyte);
    const sqlite3_int64 newSize = 1024 * 1024 + kPage / 2;
    fs::resize_file(m_path, newSize);
    std::string read;
    int result = SQLITE_OK;
    sqlite3_int64 failedAt = 1024 * 1024;
    for (; failedAt < m_size; failedAt += kPage)
        if ((result = file.Read(read, kPage, failedAt)) != SQLITE_OK)
            break;
    EXPECT_EQ(result, SQLITE_IOERR_SHORT_READ);
    EXPECT_LE(failedAt, 1024 * 1024 + kReadAheadMost) << "no read beyond what the copy held succeeds";
    const std::size_t held = failedAt < newSize ? static_cast<std::size_t>(newSize - failedAt) : 0;
    EXPECT_EQ(read.substr(0, held), m_bytes.substr(static_cast<std::size_t>(newSize) - held, held));
    EXPECT_EQ(read.substr(held), std::string(kPage - held, '\0'));
}

// A database read by SQLite through the VFS holds what it holds through
// the default one.
TEST_F(ReadAheadFileTest, SQLiteReadsADatabaseThroughItAsThroughTheDefault) {
    const fs::path database = m_folder.Path() / "rows.db";
    sqlite3* made = nullptr;
    ASSERT_EQ(sqlite3_open(database.u8string().c_str(), &made), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(made,
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, label TEXT, data BLOB);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                           "INSERT INTO t SELECT i, 'row ' || i, randomblob(i % 300) FROM n;"
                           "CREATE INDEX t_label ON t(label);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(made);

    auto digest = [&](const char* vfs) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(database.u8string().c_str(), &db, SQLITE_OPEN_READONLY, vfs), SQLITE_OK);
        std::string result;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT group_concat(id || label || hex(data)) FROM t), "
                           "(SELECT group_concat(label) FROM t INDEXED BY t_label WHERE label > ''), "
                           "(SELECT * FROM pragma_integrity_check)",
                           -1, &statement, nullptr);
        if (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW)
            for (int column = 0; column < 3; ++column)
                result += std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))) + "|";
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return result;
    };
    g_readsBelow.clear();
    const std::string throughIt = digest("readahead-test");
    const std::size_t readsBelow = g_readsBelow.size();
    const std::string throughTheDefault = digest(nullptr);
    EXPECT_THAT(throughTheDefault, testing::EndsWith("|ok|"));
    EXPECT_EQ(throughIt, throughTheDefault);
    const std::size_t pages = static_cast<std::size_t>(fs::file_size(database) / kPage);
    EXPECT_LT(readsBelow, pages) << "the database's pages were read in pieces of many";
}

} // namespace
