// BatchTest.cpp - the batch's parts: the manifest and its refusals, the
// shards' hash, the reload script's identity, the journal's records and
// its file, and the rows that the summary tells.
#include "BatchSystem.h"
#include "BatchSummary.h"
#include "Journal.h"
#include "Manifest.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace KarvelHost;

constexpr char kHeader[] = "database\treloadDir\tunloadDir\n";

// ---- The manifest ---------------------------------------------------------------

TEST(Manifest, RefusesWhatCannotBeRunAndNamesTheLine) {
    const struct {
        const char* name;
        ManifestFormat format;
        std::string text;
        const char* problem;
    } cases[] = {
        {"empty", ManifestFormat::Tsv, "",
         "no header line: the first line names the columns, tab-separated: database, reloadDir, unloadDir and, if "
         "wanted, connectionFile"},
        {"column missing", ManifestFormat::Tsv, "database\treloadDir\n/a.db\t/r\n", "line 1: no column \"unloadDir\""},
        {"column unknown", ManifestFormat::Tsv, "database\treloadDir\tunloadDir\tpassword\n",
         "line 1: unknown column \"password\""},
        {"column twice", ManifestFormat::Tsv, "database\treloadDir\tunloadDir\tdatabase\n",
         "line 1: column \"database\" given twice"},
        {"field too few", ManifestFormat::Tsv, std::string(kHeader) + "/a.db\t/r1\t/u1\n/b.db\t/r2\n",
         "line 3: 2 fields, where the header names 3 columns"},
        {"field too many", ManifestFormat::Tsv, std::string(kHeader) + "/a.db\t/r1\t/u1\tx\n",
         "line 2: 4 fields, where the header names 3 columns"},
        {"path empty", ManifestFormat::Tsv, std::string(kHeader) + "/a.db\t\t/u1\n", "line 2: reloadDir is empty"},
        {"reload folder twice", ManifestFormat::Tsv, std::string(kHeader) + "/a.db\t/r\t/u1\n/b.db\t/r\t/u2\n",
         "line 3: the folder /r is line 2's too: two unloads into one folder would take each other's files"},
        {"reload folder twice, spelt otherwise", ManifestFormat::Tsv,
         std::string(kHeader) + "/a.db\t/m/r\t/u1\n/b.db\t/m/x/../r/\t/u2\n",
         "line 3: the folder /m/x/../r/ is line 2's too: two unloads into one folder would take each other's files"},
        {"unload folder of one, reload folder of another", ManifestFormat::Tsv,
         std::string(kHeader) + "/a.db\t/r1\t/shared\n\n/b.db\t/shared\t/u2\n",
         "line 4: the folder /shared is line 2's too: two unloads into one folder would take each other's files"},
        {"unload folder twice", ManifestFormat::JsonLines,
         "{\"database\": \"/a.db\", \"reloadDir\": \"/r1\", \"unloadDir\": \"/u\"}\n"
         "{\"database\": \"/b.db\", \"reloadDir\": \"/r2\", \"unloadDir\": \"/u\"}\n",
         "line 2: the folder /u is line 1's too: two unloads into one folder would take each other's files"},
        {"json that does not parse", ManifestFormat::JsonLines,
         "{\"database\": \"/a.db\", \"reloadDir\": \"/r1\", \"unloadDir\": \"/u1\"}\n{\"database\": \"/b.db\",\n",
         "line 2: not a JSON object"},
        {"json member missing", ManifestFormat::JsonLines, "{\"database\": \"/a.db\", \"reloadDir\": \"/r1\"}\n",
         "line 1: no member \"unloadDir\""},
        {"json member not a string", ManifestFormat::JsonLines,
         "{\"database\": \"/a.db\", \"reloadDir\": \"/r1\", \"unloadDir\": 7}\n", "line 1: unloadDir is not a string"},
        {"json member unknown", ManifestFormat::JsonLines,
         "{\"database\": \"/a.db\", \"reloadDir\": \"/r1\", \"unloadDir\": \"/u1\", \"connection\": \"PWD=x\"}\n",
         "line 1: unknown member \"connection\""},
        {"tsv read as json", ManifestFormat::JsonLines, std::string(kHeader), "line 1: not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Manifest manifest = ParseManifest(c.text, c.format);
        EXPECT_EQ(manifest.problem, c.problem);
        EXPECT_TRUE(manifest.entries.empty());
    }
}

TEST(Manifest, ReadsColumnsInAnyOrderWithCommentsBlankLinesAndWindowsLineBreaks) {
    std::string text = "\xEF\xBB\xBF# the fleet of the north\r\n"
                       "unloadDir\tconnectionFile\tdatabase\treloadDir\r\n"
                       "/u1\tone.conn\t/data/a.db\t/r1\r\n"
                       "\r\n"
                       "# one folder for both is one line's own\r\n"
                       "/r2\t\t/data/b.db\t/r2\r\n";
    Manifest manifest = ParseManifest(text, ManifestFormat::Tsv);
    ASSERT_EQ(manifest.problem, "");
    ASSERT_EQ(manifest.entries.size(), 2u);
    const ManifestEntry& a = manifest.entries[0];
    EXPECT_EQ(a.line, 3u);
    EXPECT_EQ(a.database, "/data/a.db");
    EXPECT_EQ(a.databaseBytes, "/data/a.db");
    EXPECT_EQ(a.reloadDirectory, "/r1");
    EXPECT_EQ(a.unloadDirectory, "/u1");
    EXPECT_EQ(a.connectionFile, "one.conn");
    const ManifestEntry& b = manifest.entries[1];
    EXPECT_EQ(b.line, 6u);
    EXPECT_EQ(b.reloadDirectory, "/r2");
    EXPECT_EQ(b.unloadDirectory, "/r2");
    EXPECT_EQ(b.connectionFile, "");
}

TEST(Manifest, ReadsJsonLines) {
    std::string text = "{\"database\": \"/data/a.db\", \"reloadDir\": \"/r1\", \"unloadDir\": \"/u1\"}\n"
                       "\n"
                       "{\"unloadDir\": \"/u2\", \"connectionFile\": \"b.conn\", \"reloadDir\": \"/r2\", "
                       "\"database\": \"/data/b\\u00f6.db\"}";
    Manifest manifest = ParseManifest(text, ManifestFormat::JsonLines);
    ASSERT_EQ(manifest.problem, "");
    ASSERT_EQ(manifest.entries.size(), 2u);
    EXPECT_EQ(manifest.entries[0].line, 1u);
    EXPECT_EQ(manifest.entries[1].line, 3u);
    EXPECT_EQ(manifest.entries[1].databaseBytes, "/data/b\xC3\xB6.db");
    EXPECT_EQ(manifest.entries[1].connectionFile, "b.conn");
    EXPECT_EQ(manifest.entries[1].unloadDirectory, "/u2");
}

// ---- Shards ------------------------------------------------------------------------

TEST(Shards, HashTheDatabasePathByFnv1a64) {
    const struct {
        const char* bytes;
        std::uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Fnv1a64(c.bytes), c.hash);
    }
    ManifestEntry entry;
    entry.databaseBytes = "foobar";
    entry.database = "something else: the system's text is not hashed";
    EXPECT_EQ(ShardOf(entry, 7), 0x85944171f73967e8ull % 7);
    EXPECT_EQ(ShardOf(entry, 1), 0u);
}

// ---- The reload script's identity ---------------------------------------------------

TEST(ScriptIdentity, IsTheSizeAndTheXxh32OfTheBytesHoweverTheyAreFed) {
    const struct {
        std::string bytes;
        std::uint32_t hash;
    } cases[] = {
        {"", 0x02cc5d05u},
        {"a", 0x550d7456u},
        {"abc", 0x32d153ffu},
        {"test", 0x3e2023cfu},
        {"Hello World!", 0x0bd69788u},
        {"The quick brown fox jumps over the lazy dog", 0xe85ea4deu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        for (size_t part : {1, 3, 15, 16, 17, 64}) {
            SCOPED_TRACE(part);
            Xxh32 hash;
            for (size_t at = 0; at < c.bytes.size(); at += part)
                hash.Add(reinterpret_cast<const unsigned char*>(c.bytes.data()) + at,
                         std::min(part, c.bytes.size() - at));
            EXPECT_EQ(hash.Value(), c.hash);
        }
    }
    Testing::ScratchFolder folder("karvel-batch-identity");
    fs::path script = folder.Path() / "reload.sql";
    std::ofstream(script, std::ios::binary) << "Hello World!";
    std::optional<ScriptIdentity> identity = IdentityOf(script);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->bytes, 12u);
    EXPECT_EQ(identity->hash, "0bd69788");
    EXPECT_FALSE(IdentityOf(folder.Path() / "none.sql"));
}

// ---- The journal -------------------------------------------------------------------------

JournalRecord FileRecord(JournalRecord::Kind kind, const std::string& database, const std::string& result = "") {
    JournalRecord record;
    record.kind = kind;
    record.time = "2027-01-04T01:02:03Z";
    record.line = 4;
    record.database = database;
    record.reloadDirectory = "/r/" + database;
    record.unloadDirectory = "/u/" + database;
    record.end.result = result;
    return record;
}

TEST(Journal, RecordsReadBackAsTheyWereWritten) {
    JournalRecord run;
    run.kind = JournalRecord::Kind::Run;
    run.time = "2027-01-04T01:00:00Z";
    run.manifest = "fleet.tsv";
    run.shard = "2/5";
    run.files = 17;
    JournalRecord end = FileRecord(JournalRecord::Kind::End, "a.db", kSucceeded);
    end.end.exitStatus = 0;
    end.end.seconds = 1.25;
    end.end.reloadScript = "/r/a.db/reload.sql";
    end.end.script = ScriptIdentity{12345678901ull, "0bd69788"};
    end.end.dataFiles = 3;
    end.end.bytesWritten = 99999;
    JournalRecord failed = FileRecord(JournalRecord::Kind::End, "b.db", kFailed);
    failed.end.exitStatus = 1;
    failed.end.cause = "the database tools answered 4";

    std::string text = RecordLine(run) + "\n" + RecordLine(FileRecord(JournalRecord::Kind::Start, "a.db")) + "\n" +
                       RecordLine(end) + "\n" + RecordLine(failed) + "\n";
    JournalText read = ParseJournal(text, "j");
    ASSERT_EQ(read.problem, "");
    ASSERT_EQ(read.records.size(), 4u);
    EXPECT_EQ(read.records[0].kind, JournalRecord::Kind::Run);
    EXPECT_EQ(read.records[0].manifest, "fleet.tsv");
    EXPECT_EQ(read.records[0].shard, "2/5");
    EXPECT_EQ(read.records[0].files, 17u);
    EXPECT_EQ(read.records[1].kind, JournalRecord::Kind::Start);
    EXPECT_TRUE(SameFile(read.records[1], end));
    const FileEnd& got = read.records[2].end;
    EXPECT_EQ(got.result, kSucceeded);
    EXPECT_EQ(got.seconds, 1.25);
    EXPECT_EQ(got.reloadScript, "/r/a.db/reload.sql");
    ASSERT_TRUE(got.script);
    EXPECT_EQ(*got.script, (ScriptIdentity{12345678901ull, "0bd69788"}));
    EXPECT_EQ(got.dataFiles, 3u);
    EXPECT_EQ(got.bytesWritten, 99999u);
    EXPECT_EQ(read.records[3].end.cause, "the database tools answered 4");
    EXPECT_EQ(read.records[3].end.exitStatus, 1);
    EXPECT_FALSE(read.records[3].end.script);
}

TEST(Journal, ALineThatIsNoRecordIsRefusedByItsNumber) {
    std::string text = RecordLine(FileRecord(JournalRecord::Kind::Start, "a.db")) + "\n\n{\"record\": \"lunch\"}\n";
    EXPECT_EQ(ParseJournal(text, "fleet.journal").problem,
              "fleet.journal: line 3 is not a record of a batch's journal");
}

class JournalFileTest : public testing::Test {
protected:
    Testing::ScratchFolder m_folder{"karvel-batch-journal"};
    fs::path m_path = m_folder.Path() / "fleet.journal";
};

// What a kill in the middle of a write leaves: a line without its end. It
// goes, and the next record starts a line of its own.
TEST_F(JournalFileTest, CutsATornLastLineOffAndAppendsOnALineOfItsOwn) {
    std::string whole = RecordLine(FileRecord(JournalRecord::Kind::Start, "a.db")) + "\n";
    std::ofstream(m_path, std::ios::binary) << whole << "{\"record\":\"end\",\"ti";
    std::string text;
    std::string problem;
    {
        std::unique_ptr<JournalFile> journal = JournalFile::Open(m_path, text, problem);
        ASSERT_TRUE(journal) << problem;
        EXPECT_EQ(text, whole);
        ASSERT_TRUE(journal->Append("{\"record\":\"run\"}", problem)) << problem;
    }
    std::ifstream file(m_path, std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, whole + "{\"record\":\"run\"}\n");
}

TEST_F(JournalFileTest, IsTakenByOneBatchAtATime) {
    std::string text;
    std::string problem;
    std::unique_ptr<JournalFile> first = JournalFile::Open(m_path, text, problem);
    ASSERT_TRUE(first) << problem;
    EXPECT_FALSE(JournalFile::Open(m_path, text, problem));
    EXPECT_EQ(problem, "the journal " + m_path.string() + " is in use by another batch");
    first.reset();
    EXPECT_TRUE(JournalFile::Open(m_path, text, problem)) << problem;
}

// ---- Rows and the summary ----------------------------------------------------------------

TEST(Summary, EachFileIsAsItsLatestRecordsTellIt) {
    using Kind = JournalRecord::Kind;
    JournalRecord run;
    run.kind = Kind::Run;
    run.files = 5;
    std::vector<JournalRecord> records = {
        run,
        FileRecord(Kind::Start, "done.db"),
        FileRecord(Kind::Start, "redone.db"),
        FileRecord(Kind::End, "done.db", kSucceeded),
        FileRecord(Kind::End, "redone.db", kFailed),
        FileRecord(Kind::Start, "killed.db"),
        run,
        FileRecord(Kind::Start, "redone.db"),
        FileRecord(Kind::End, "redone.db", kSucceeded),
        FileRecord(Kind::Start, "restarted.db"),
        FileRecord(Kind::End, "restarted.db", kInterrupted),
        FileRecord(Kind::Start, "restarted.db"),
    };
    BatchSummary summary = SummaryOfJournals({records});
    const struct {
        const char* database;
        const char* result;
    } expected[] = {
        {"done.db", kSucceeded},
        {"redone.db", kSucceeded},
        {"killed.db", kUnfinished},
        {"restarted.db", kUnfinished},
    };
    ASSERT_EQ(summary.rows.size(), std::size(expected));
    for (size_t i = 0; i < summary.rows.size(); ++i) {
        SCOPED_TRACE(expected[i].database);
        EXPECT_EQ(summary.rows[i].database, expected[i].database);
        EXPECT_EQ(summary.rows[i].result, expected[i].result);
    }
    // The run counted five files, of which four were started.
    EXPECT_EQ(summary.unnamedNotRun, 1u);
    EXPECT_FALSE(AllSucceeded(summary));

    nlohmann::ordered_json json = SummaryJson(summary);
    EXPECT_EQ(json["files"], 5);
    EXPECT_EQ(json["succeeded"], 2);
    EXPECT_EQ(json["unfinished"], 2);
    EXPECT_EQ(json["notRun"], 1);
    EXPECT_EQ(json["rows"][2]["cause"], "the batch ended before this unload did");
    EXPECT_TRUE(json["seconds"].is_null());
}

TEST(Summary, TellsTheFilesThatDidNotSucceedInATableAndTheTotalsLast) {
    using Kind = JournalRecord::Kind;
    BatchSummary summary;
    summary.command = "batch";
    summary.seconds = 12.34;
    BatchRow done = RowOf(FileRecord(Kind::Start, "done.db"), {FileRecord(Kind::End, "done.db", kSucceeded)});
    done.end->bytesWritten = 2500;
    BatchRow earlier = done;
    earlier.earlier = true;
    JournalRecord failed = FileRecord(Kind::End, "/data/failed.db", kFailed);
    failed.line = 12;
    failed.end.cause = "the database tools answered 4";
    summary.rows = {done, earlier, RowOf(failed, {failed}),
                    RowOf(FileRecord(Kind::Start, "x.db"), {FileRecord(Kind::End, "x.db", kInterrupted)})};
    summary.rows.back().line = 7;
    summary.rows.push_back(RowOf(FileRecord(Kind::Start, "never.db"), {}));

    std::vector<std::string> expected = {
        "line  result       database         cause",
        "  12  failed       /data/failed.db  the database tools answered 4",
        "   7  interrupted  x.db             interrupted",
        "5 files: 2 succeeded (1 done earlier), 1 failed, 1 interrupted, 1 not run; 2.5 kB written, 12.3 s",
    };
    EXPECT_EQ(SummaryLines(summary), expected);
}

} // namespace
