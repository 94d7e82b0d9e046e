// IntegrityCheckTest.cpp - the source check split into pieces over several
// connections finds what SQLite's whole check finds, in the same words.
#include "EnginePaths.h"
#include "IntegrityCheck.h"
#include "ScratchFolder.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using DBToolsEngine::IntegrityCheck;
using DBToolsEngine::Message;
namespace fs = std::filesystem;

// Splits the check however small the file, and a table of more than 16
// rows: the rows of every table below are read in ranges.
constexpr IntegrityCheck::Split kSmallRanges{1, 16};

// Splits the check, but no table: each table's rows are read whole.
constexpr IntegrityCheck::Split kWholeTables{1, 1LL << 62};

// The check as an unload of a small file makes it: on one connection.
constexpr IntegrityCheck::Split kUnsplit{};

class IntegrityCheckTest : public testing::Test {
protected:
    fs::path Database() const { return m_folder.Path() / "source.db"; }

    // Runs `sql` on the database with its schema writable, as damage is
    // made: each statement on a connection of its own, so that the next one
    // reads the schema that the last one wrote.
    void Execute(const std::vector<std::string>& statements) {
        for (const std::string& sql : statements) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(Database().string().c_str(), &db), SQLITE_OK);
            const int result =
                sqlite3_exec(db, ("PRAGMA writable_schema = ON;" + sql).c_str(), nullptr, nullptr, nullptr);
            EXPECT_EQ(result, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
            sqlite3_close(db);
        }
    }

    // SQLite's own whole check of the database, its problems as the
    // verdict words them, or nothing.
    std::optional<std::string> SqliteVerdict() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(Database().string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check(3)", -1, &check, nullptr), SQLITE_OK);
        std::string problems;
        while (sqlite3_step(check) == SQLITE_ROW) {
            const std::string problem = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            if (problem != "ok")
                problems += (problems.empty() ? "" : "; ") + problem;
        }
        sqlite3_finalize(check);
        sqlite3_close(db);
        if (problems.empty())
            return std::nullopt;
        return Message("The database is damaged (" + problems +
                       "). Its rows cannot be trusted: repair it, or unload a good copy: ")
            .Path(Database().string())
            .Fitted();
    }

    struct Verdict {
        std::optional<std::string> message;
        std::size_t pieces = 0;
        std::size_t disagreements = 0;
    };

    // The check's verdict on the database, with the caller's read
    // transaction open as the unload holds it; `beside` runs once that
    // transaction holds its lock, before the check starts.
    Verdict Check(IntegrityCheck::Split split, const std::function<void()>& beside = nullptr) {
        const std::string native = DBToolsEngine::NativePath(Database().string().c_str());
        DBToolsEngine::Connection db;
        EXPECT_EQ(DBToolsEngine::OpenReadOnly(native, 1000, db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db.get(), "BEGIN; PRAGMA schema_version", nullptr, nullptr, nullptr), SQLITE_OK);
        if (beside)
            beside();
        IntegrityCheck check(db.get(), native, Database().string(), split);
        EXPECT_TRUE(check.Beside()) << "a file with a rollback journal is checked beside the caller";
        Verdict verdict;
        verdict.pieces = check.Pieces();
        if (std::optional<Message> message = check.Verdict())
            verdict.message = message->Fitted();
        verdict.disagreements = check.Disagreements();
        return verdict;
    }

    Testing::ScratchFolder m_folder{"integrity-check"};
};

// Four tables of 200 rows each, their rowids spaced so that a row's place
// in its table is not its rowid, and two columns that hold the same text:
// an index made on one and then said to be on the other matches its table
// wherever the two agree.
const char kTables[] = "CREATE TABLE t%d(id INTEGER PRIMARY KEY, a TEXT, b TEXT, n REAL);"
                       "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 200)"
                       " INSERT INTO t%d SELECT %s, printf('v%%05d', i), printf('v%%05d', i), i / 7.0 FROM k;"
                       "CREATE INDEX t%d_by_a ON t%d(a); CREATE INDEX t%d_by_n ON t%d(n, a DESC);";

std::string Tables(const char* rowid = "i * 10") {
    std::string sql;
    for (int table = 0; table < 4; ++table) {
        char text[512];
        std::snprintf(text, sizeof text, kTables, table, table, rowid, table, table, table, table);
        sql += text;
    }
    return sql;
}

// An index that no longer matches its table, wherever it is and however
// the table is split, is found, in the words and with the row's place that
// SQLite's own check gives: an entry that differs from its row, one too
// many, entries out of the index's order, a unique key twice.
TEST_F(IntegrityCheckTest, AnIndexThatNoLongerMatchesItsTableIsFoundInEveryPieceOfTheSplit) {
    // Row `row` of table t2 (the third) gets a text that its index does not
    // hold: the index on a is said to be on b, which differs in that row.
    const auto differsAt = [](const char* rowid) {
        return std::vector<std::string>{std::string("UPDATE t2 SET b = 'other' WHERE id = ") + rowid,
                                        "UPDATE sqlite_schema SET sql = 'CREATE INDEX t2_by_a ON t2(b)'"
                                        " WHERE name = 't2_by_a'"};
    };
    const struct {
        const char* name;
        const char* rowids;
        std::vector<std::string> damage;
        const char* problem;
    } cases[] = {
        {"in the first row", "i * 10", differsAt("10"), "row 1 missing from index t2_by_a"},
        {"in a middle row", "i * 10", differsAt("1230"), "row 123 missing from index t2_by_a"},
        {"in the last row", "i * 10", differsAt("2000"), "row 200 missing from index t2_by_a"},
        {"in a table whose rowids span every 64-bit number",
         "CASE i WHEN 1 THEN -9223372036854775807 - 1 WHEN 200 "
         "THEN 9223372036854775807 ELSE i * 10 END",
         differsAt("9223372036854775807"), "row 200 missing from index t2_by_a"},
        // The index keeps the entry of a row that the table no longer has.
        {"an entry too many",
         "i * 10",
         {"CREATE TABLE saved AS SELECT * FROM sqlite_schema WHERE name = 't2_by_n'",
          "DELETE FROM sqlite_schema WHERE name = 't2_by_n'", "DELETE FROM t2 WHERE id = 500",
          "INSERT INTO sqlite_schema SELECT * FROM saved", "DROP TABLE saved"},
         "wrong # of entries in index t2_by_n"},
        // Each entry is its row's, but the index is said to descend.
        {"entries out of their order",
         "i * 10",
         {"UPDATE sqlite_schema SET sql = 'CREATE INDEX t2_by_a ON t2(a DESC)' WHERE name = 't2_by_a'"},
         "row 1 missing from index t2_by_a"},
        {"a unique key twice",
         "i * 10",
         {"UPDATE t2 SET a = 'v00001' WHERE id = 20",
          "UPDATE sqlite_schema SET sql = 'CREATE UNIQUE INDEX t2_by_a ON t2(a)' WHERE name = 't2_by_a'"},
         "non-unique entry in index t2_by_a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Database());
        Execute({Tables(c.rowids)});
        Execute(c.damage);
        const std::optional<std::string> expected = SqliteVerdict();
        ASSERT_TRUE(expected.has_value()) << "the damage is damage to SQLite";
        ASSERT_THAT(*expected, testing::HasSubstr(c.problem));

        const Verdict split = Check(kSmallRanges);
        const Verdict tables = Check(kWholeTables);
        const Verdict unsplit = Check(kUnsplit);

        EXPECT_GT(split.pieces, tables.pieces) << "the tables' rows were read in ranges";
        EXPECT_EQ(split.message, expected);
        EXPECT_EQ(tables.message, expected);
        EXPECT_EQ(unsplit.message, expected);
        for (const Verdict* verdict : {&split, &tables, &unsplit})
            EXPECT_EQ(verdict->disagreements, 1u) << "the digests found the damaged table";
    }
}

// A partial index, one on an expression and a table without rowid, each
// with two columns of the same text, as kTables has them.
const char kOtherKinds[] =
    "CREATE TABLE p(id INTEGER PRIMARY KEY, a TEXT, b TEXT, n INTEGER);"
    "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 200)"
    " INSERT INTO p SELECT i, printf('V%05d', i * 37 % 200), printf('V%05d', i * 37 % 200), i % 7 FROM k;"
    "CREATE INDEX p_some ON p(a) WHERE n > 2; CREATE INDEX p_lower ON p(lower(a));"
    "CREATE TABLE w(code TEXT PRIMARY KEY, a TEXT, b TEXT) WITHOUT ROWID;"
    "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 200)"
    " INSERT INTO w SELECT printf('c%05d', i), printf('v%05d', i * 37 % 200), printf('v%05d', i * 37 % 200) FROM k;"
    "CREATE INDEX w_a ON w(a);";

// The same damage to the indexes that SQLite once checked alone, its own
// check looking each row up in them, is found by the digests, in SQLite's
// words: an index whose condition or expression no longer matches the
// rows, an entry too many, entries out of their order.
TEST_F(IntegrityCheckTest, APartialIndexAnExpressionIndexAndATableWithoutRowidThatNoLongerMatchAreFound) {
    const auto redefine = [](const char* index, const char* sql) {
        return "UPDATE sqlite_schema SET sql = '" + std::string(sql) + "' WHERE name = '" + index + "'";
    };
    const struct {
        const char* name;
        std::vector<std::string> damage;
        const char* problem;
    } cases[] = {
        {"a partial index that misses a row's value",
         {"UPDATE p SET b = 'other' WHERE id = 123", redefine("p_some", "CREATE INDEX p_some ON p(b) WHERE n > 2")},
         "row 123 missing from index p_some"},
        {"a partial index whose statement quotes its column and ends in a comment",
         {"UPDATE p SET b = 'other' WHERE id = 123",
          redefine("p_some", "CREATE INDEX \"p_some\" ON p(\"b\" /* ) */) WHERE n > 2 -- )")},
         "row 123 missing from index p_some"},
        {"an expression index whose term ends in a comment",
         {"UPDATE p SET b = 'other' WHERE id = 50",
          redefine("p_lower", "CREATE INDEX p_lower ON p(lower(b) -- , a\n)")},
         "row 50 missing from index p_lower"},
        {"a partial index that misses rows its condition takes",
         {redefine("p_some", "CREATE INDEX p_some ON p(a) WHERE n > 1")},
         "missing from index p_some"},
        {"a partial index with entries its condition leaves out",
         {redefine("p_some", "CREATE INDEX p_some ON p(a) WHERE n > 3")},
         "wrong # of entries in index p_some"},
        {"an expression index that misses a row's value",
         {"UPDATE p SET b = 'other' WHERE id = 50", redefine("p_lower", "CREATE INDEX p_lower ON p(lower(b))")},
         "row 50 missing from index p_lower"},
        {"an expression index out of its order",
         {redefine("p_lower", "CREATE INDEX p_lower ON p(lower(a) DESC)")},
         "missing from index p_lower"},
        {"a table without rowid whose index misses a row's value",
         {"UPDATE w SET b = 'other' WHERE code = 'c00077'", redefine("w_a", "CREATE INDEX w_a ON w(b)")},
         "missing from index w_a"},
        {"a table without rowid whose index has an entry too many",
         {"CREATE TABLE saved AS SELECT * FROM sqlite_schema WHERE name = 'w_a'",
          "DELETE FROM sqlite_schema WHERE name = 'w_a'", "DELETE FROM w WHERE code = 'c00100'",
          "INSERT INTO sqlite_schema SELECT * FROM saved", "DROP TABLE saved"},
         "wrong # of entries in index w_a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Database());
        Execute({kOtherKinds});
        Execute(c.damage);
        const std::optional<std::string> expected = SqliteVerdict();
        ASSERT_TRUE(expected.has_value()) << "the damage is damage to SQLite";
        ASSERT_THAT(*expected, testing::HasSubstr(c.problem));

        for (const IntegrityCheck::Split split : {kSmallRanges, kUnsplit}) {
            const Verdict verdict = Check(split);

            EXPECT_EQ(verdict.message, expected);
            EXPECT_EQ(verdict.disagreements, 1u) << "the digests found the damaged table";
        }
    }
}

// What a lookup in an index must get right to find a sound row: the
// index's own collation, not the column's; NULLs; values of any type in a
// column without one; an equal integer and real; a column that takes the
// name rowid; and the indexes that SQLite checks alone: unique, partial,
// on an expression, and a table without rowid.
TEST_F(IntegrityCheckTest, ASoundDatabaseOfEveryKindOfIndexPassesWhenSplit) {
    Execute({"CREATE TABLE kinds(id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, anything, amount REAL,"
             " rowid TEXT);"
             "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 300)"
             " INSERT INTO kinds SELECT i * 3, CASE i % 3 WHEN 0 THEN 'Name' WHEN 1 THEN 'NAME' ELSE NULL END,"
             " CASE i % 5 WHEN 0 THEN i WHEN 1 THEN i * 0.5 WHEN 2 THEN 'text ' || i WHEN 3 THEN x'00ff'"
             " ELSE NULL END, i % 4, 'r' || i FROM k;"
             "CREATE INDEX kinds_binary ON kinds(name COLLATE BINARY);"
             "CREATE INDEX kinds_nocase ON kinds(name, anything DESC);"
             "CREATE INDEX kinds_amount ON kinds(amount, rowid);"
             "CREATE TABLE counted(n INTEGER, label TEXT);"
             "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 300)"
             " INSERT INTO counted SELECT i % 17, 'label ' || (i % 13) FROM k;"
             "CREATE INDEX counted_partial ON counted(n) WHERE n > 3;"
             "CREATE INDEX counted_expression ON counted(lower(label));"
             "CREATE TABLE keyed(k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
             "INSERT INTO keyed SELECT 'k' || n || label, n FROM counted GROUP BY n, label;"
             "CREATE TABLE uniques(code TEXT UNIQUE, other UNIQUE);"
             "INSERT INTO uniques SELECT 'c' || id, id FROM kinds;"
             "CREATE TABLE plain(x); INSERT INTO plain VALUES (1), (2);"});
    ASSERT_EQ(SqliteVerdict(), std::nullopt);

    for (const IntegrityCheck::Split split : {kSmallRanges, kUnsplit}) {
        const Verdict verdict = Check(split);

        EXPECT_EQ(verdict.message, std::nullopt);
        EXPECT_EQ(verdict.disagreements, 0u) << "the digests agree for every kind of index";
    }
}

// An index whose entries a collation finds equal to the rows' values, but
// that holds other bytes, is sound to SQLite: the digests disagree, and
// SQLite's own check of the table finds nothing.
TEST_F(IntegrityCheckTest, AnIndexThatItsCollationFindsEqualToItsTableIsSound) {
    Execute({"CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b TEXT);"
             "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 200)"
             " INSERT INTO t SELECT i, printf('v%05d', i), printf('V%05d', i) FROM k;"
             "CREATE INDEX t_a ON t(a COLLATE NOCASE);",
             "UPDATE sqlite_schema SET sql = 'CREATE INDEX t_a ON t(b COLLATE NOCASE)' WHERE name = 't_a'"});
    ASSERT_EQ(SqliteVerdict(), std::nullopt);

    const Verdict verdict = Check(kUnsplit);

    EXPECT_EQ(verdict.disagreements, 1u);
    EXPECT_EQ(verdict.message, std::nullopt);
}

// A page that two b-trees share is seen only by a check of the whole file:
// the tables' own checks each find their b-tree sound.
TEST_F(IntegrityCheckTest, APageThatTwoTablesShareIsFoundWhenSplit) {
    Execute({Tables(), "UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM sqlite_schema WHERE name = 't1')"
                       " WHERE name = 't3'"});
    const std::optional<std::string> expected = SqliteVerdict();
    ASSERT_TRUE(expected.has_value());

    const Verdict split = Check(kSmallRanges);

    EXPECT_GT(split.pieces, 1u) << "the check was split";
    ASSERT_TRUE(split.message.has_value());
    EXPECT_THAT(*split.message, testing::StartsWith("The database is damaged ("));
    EXPECT_THAT(*split.message, testing::HasSubstr("2nd reference to page"));
}

// Begins a transaction on `writer` that writes a row while a reader holds
// its lock. That takes the lock that announces a writer, which lets new
// readers in; with `commits`, the writer then tries to commit, which the
// reader's lock refuses, and holds new readers off until its transaction
// ends, as a writer waiting to commit does.
void BeginWriting(sqlite3* writer, bool commits, const fs::path& database) {
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO writes VALUES (1)", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
    if (commits) {
        ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_BUSY)
            << "the reader's lock keeps the writer from committing";
    }

    sqlite3* reader = nullptr;
    sqlite3_open_v2(database.string().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
    const int read = sqlite3_exec(reader, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_EQ(read, commits ? SQLITE_BUSY : SQLITE_OK) << "whether a new reader gets in beside the writer";
}

// A writer beside the check changes nothing of its verdict: not one that has
// begun to write, beside which the check's own connections read, nor one
// waiting to commit, which holds them off, so that the check runs on the
// caller's connection instead. Either way the verdict is SQLite's, on a
// sound database and on a damaged one.
TEST_F(IntegrityCheckTest, AWriterBesideTheCheckChangesNothingOfItsVerdict) {
    const struct {
        const char* name;
        std::vector<std::string> damage;
    } databases[] = {
        {"a sound database", {}},
        {"an index that no longer matches its table",
         {"UPDATE t2 SET b = 'other' WHERE id = 1230",
          "UPDATE sqlite_schema SET sql = 'CREATE INDEX t2_by_a ON t2(b)' WHERE name = 't2_by_a'"}},
    };
    const struct {
        const char* name;
        bool commits;
    } writers[] = {
        {"a writer that has begun", false},
        {"a writer waiting to commit", true},
    };
    const struct {
        const char* name;
        IntegrityCheck::Split split;
    } splits[] = {
        {"split", kSmallRanges},
        {"whole", kUnsplit},
    };
    for (const auto& database : databases) {
        SCOPED_TRACE(database.name);
        fs::remove(Database());
        Execute({Tables() + "CREATE TABLE writes(x);"});
        Execute(database.damage);
        const std::optional<std::string> expected = SqliteVerdict();
        ASSERT_EQ(expected.has_value(), !database.damage.empty()) << expected.value_or("sound");
        for (const auto& writer : writers) {
            for (const auto& split : splits) {
                SCOPED_TRACE(std::string(writer.name) + ", the check " + split.name);
                sqlite3* opened = nullptr;
                ASSERT_EQ(sqlite3_open(Database().string().c_str(), &opened), SQLITE_OK);
                // Closed after the check, which ends its transaction.
                const DBToolsEngine::Connection other(opened);

                const Verdict verdict =
                    Check(split.split, [&] { BeginWriting(other.get(), writer.commits, Database()); });

                EXPECT_EQ(verdict.message, expected);
            }
        }
    }
}

} // namespace
