// SourceReadsTest.cpp - an unload reads its database file a few times over
// at most, in few read calls for its rows, whatever the shape of its tables.
// The source check looks every row up in every index: a check whose page
// cache missed on each look-up, and read ahead for each miss, read a file
// hundreds of times over, as no timer on a shared machine would tell.
#include "Engine.h"
#include "EngineFiles.h"
#include "ScratchFolder.h"
#include "SqliteHandles.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Sqlite::Connection;
using Sqlite::Prepare;
using Sqlite::Statement;

// The rows of most shapes below. Their files hold 1 to 1.7 MB: more than
// the small page cache that the check once kept (256 KB), less than
// SQLite's default one (about 2 MB). One shape's index is larger than
// that: SQLite's own check, which looks each row up in it, missed a page
// for nearly every row there.
constexpr int kRows = 30000;

// `sql` once for each of the rows 1 to `rows`, as i.
std::string ForEachRow(const std::string& sql, int rows = kRows) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) + ") " +
           sql + ";";
}

// A key of every row, 0 to kRows - 1, in scattered order: each row's is
// about 0.618 of the keys on from the last one's, so that looking the rows
// up in an index on it, in the table's order, lands all over the index.
const std::string kScattered = "(i * 18541 % " + std::to_string(kRows) + ")";

struct Shape {
    const char* name;
    std::string sql;
};

void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name;
}

std::string ManySmallTables() {
    std::string sql;
    for (int table = 0; table < 120; ++table) {
        const std::string name = "t" + std::to_string(table);
        sql +=
            "CREATE TABLE " + name + "(id INTEGER PRIMARY KEY, k INTEGER, v TEXT);" +
            ForEachRow("INSERT INTO " + name + " SELECT i, i * 37 % 100, printf('value %d of " + name + "', i) FROM n",
                       100) +
            "CREATE INDEX " + name + "_k ON " + name + "(k);";
    }
    return sql;
}

const Shape kShapes[] = {
    {"IndexesInTheOrderOfTheRowid", "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, label TEXT);" +
                                        ForEachRow("INSERT INTO t SELECT i, i, printf('entry %06d', i) FROM n") +
                                        "CREATE INDEX t_k ON t(k); CREATE INDEX t_label ON t(label);"},
    {"AScatteredIntegerIndex",
     "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, v TEXT);" +
         ForEachRow("INSERT INTO t SELECT i, " + kScattered + ", printf('value %d', i) FROM n") +
         "CREATE INDEX t_k ON t(k);"},
    {"AScatteredIndexLargerThanThePageCache",
     "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);" +
         ForEachRow("INSERT INTO t SELECT i, printf('%0200d', " + kScattered + ") FROM n") +
         "CREATE INDEX t_name ON t(name);"},
    {"AScatteredTextIndex", "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);" +
                                ForEachRow("INSERT INTO t SELECT i, printf('name %06d', " + kScattered + ") FROM n") +
                                "CREATE INDEX t_name ON t(name);"},
    {"TwoScatteredIndexes", "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, name TEXT);" +
                                ForEachRow("INSERT INTO t SELECT i, " + kScattered +
                                           ", printf('name %06d', i * 7919 % " + std::to_string(kRows) + ") FROM n") +
                                "CREATE INDEX t_k ON t(k); CREATE INDEX t_name ON t(name);"},
    {"WithoutRowid",
     "CREATE TABLE t(code TEXT PRIMARY KEY, k INTEGER, v TEXT) WITHOUT ROWID;" +
         ForEachRow("INSERT INTO t SELECT printf('code %06d', i), " + kScattered + ", printf('value %d', i) FROM n") +
         "CREATE INDEX t_k ON t(k);"},
    {"AnExpressionIndexAndAPartialIndex",
     "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, name TEXT);" +
         ForEachRow("INSERT INTO t SELECT i, " + kScattered + ", printf('Name %06d', " + kScattered + ") FROM n") +
         "CREATE INDEX t_lower ON t(lower(name)); CREATE INDEX t_some ON t(k) WHERE k % 3 > 0;"},
    {"ManySmallTables", ManySmallTables()},
    // Every tenth row's blob spans pages of its own.
    {"WideRowsWithBlobs", "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, name TEXT, data BLOB);" +
                              ForEachRow("INSERT INTO t SELECT i, i * 491 % 800, printf('%0200d', i),"
                                         " zeroblob(CASE WHEN i % 10 = 0 THEN 8000 ELSE 900 END) FROM n",
                                         800) +
                              "CREATE INDEX t_k ON t(k);"},
};

std::string g_message;

short WINAPI KeepMessage(char* message) {
    g_message = message;
    return 0;
}

class SourceReads : public testing::TestWithParam<Shape> {
protected:
    void TearDown() override { DBToolsEngine::SetCheckSplit(-1, -1); }

    fs::path Database() const { return m_folder.Path() / "source.db"; }

    // Makes the database in one transaction, which reaches the disk once.
    void Make(const std::string& sql) {
        sqlite3* opened = nullptr;
        sqlite3_open(Database().string().c_str(), &opened);
        const Connection db(opened);
        const std::string made = "BEGIN;" + sql + "COMMIT;";
        ASSERT_EQ(sqlite3_exec(db.get(), made.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db.get());
    }

    // How many rows the database's tables hold.
    long long Rows() {
        sqlite3* opened = nullptr;
        sqlite3_open_v2(Database().string().c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
        const Connection db(opened);
        long long rows = 0;
        const Statement tables = Prepare(db.get(), "SELECT name FROM sqlite_schema WHERE type = 'table'");
        while (tables && sqlite3_step(tables.get()) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0));
            const Statement count = Prepare(db.get(), "SELECT count(*) FROM \"" + name + "\"");
            EXPECT_TRUE(count && sqlite3_step(count.get()) == SQLITE_ROW) << name;
            rows += count ? sqlite3_column_int64(count.get(), 0) : 0;
        }
        return rows;
    }

    // Unloads the database into folders of the scratch folder: what it read.
    DBToolsEngine::SourceReads Unload() {
        const fs::path reload = m_folder.Path() / "reload";
        const fs::path data = m_folder.Path() / "unload";
        fs::remove_all(reload);
        fs::remove_all(data);
        fs::create_directory(reload);
        const std::string connection = "UID=dba;DBF=" + Database().string();
        const std::string script = (reload / "reload.sql").string();
        const std::string unloadDirectory = data.string();
        DBUnloadInfo info{};
        info.version = DB_TOOLS_VERSION_NUMBER;
        info.connectionString = connection.c_str();
        info.unloadDirectory = unloadDirectory.c_str();
        info.reloadFileName = script.c_str();
        info.messageRoutine = KeepMessage;
        g_message.clear();
        const DBToolsEngine::SourceReads before = DBToolsEngine::SourceReadsSoFar();
        const short result = DBToolsEngine::Unload(info);
        const DBToolsEngine::SourceReads after = DBToolsEngine::SourceReadsSoFar();
        EXPECT_EQ(result, EXIT_OKAY) << g_message;
        return {after.bytes - before.bytes, after.calls - before.calls};
    }

    Testing::ScratchFolder m_folder{"source-reads"};
};

// The check as an unload of the file's size makes it, whole on one
// connection beside the unload's, and split over connections and ranges
// of rows as a large file's is. The unload reads the file's tables once;
// the check reads the whole file once for its quick check, then each table
// and each index once more, on every connection into a cache of its own.
TEST_P(SourceReads, AnUnloadReadsItsFileAFewTimesOverInFewReadCallsForItsRows) {
    const struct {
        const char* name;
        long long bytesPerConnection;
        long long rowsPerRange;
        long long timesTheFile;
    } splits[] = {
        {"the check whole", -1, -1, 4},
        {"the check split", 64 * 1024, 4096, 5},
    };
    Make(GetParam().sql);
    const long long size = static_cast<long long>(fs::file_size(Database()));
    const long long rows = Rows();
    ASSERT_GT(size, 256 * 1024) << "more than a small page cache holds";
    for (const auto& split : splits) {
        SCOPED_TRACE(split.name);
        DBToolsEngine::SetCheckSplit(split.bytesPerConnection, split.rowsPerRange);

        const DBToolsEngine::SourceReads reads = Unload();

        EXPECT_LE(reads.bytes, split.timesTheFile * size) << "bytes read from a file of " << size;
        EXPECT_LE(reads.calls, rows / 4) << "read calls for " << rows << " rows";
        // Where the pages come through a mapping, no read call counts them.
        if (!DBToolsEngine::MappedReadsAreSafe()) {
            EXPECT_GE(reads.bytes, size) << "every page of the file was read";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SourceReads, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& info) { return info.param.name; });

} // namespace
