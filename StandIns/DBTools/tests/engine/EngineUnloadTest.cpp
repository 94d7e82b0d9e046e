// EngineUnloadTest.cpp - unloads of real databases through the library: the
// reload script rebuilds the same data in the sqlite3 shell, every problem
// reaches the host as the unload's failure with the tools' message, and no
// file that was there before, nor any earlier unload's output, is lost.
#include "DatabaseComparison.h"
#include "EngineTestSupport.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace Testing;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Testing::Outcome;
using testing::SizeIs;
using testing::StartsWith;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether `name` is the final name of a data file: the table's number and
// the run's tag.
bool IsDataFileName(const std::string& name, int table) {
    return std::regex_match(name, std::regex(std::to_string(table) + "\\.[0-9a-f]{12}\\.dat"));
}

struct RoundTripCase {
    const char* name;
    const char* sql;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

const RoundTripCase kRoundTripCases[] = {
    {"EmptyDatabase", "PRAGMA user_version = 0;"},
    {"ValuesOfEveryKind",
     // Columns without a type keep every value as it was given.
     "CREATE TABLE v(id INTEGER PRIMARY KEY, value);"
     "INSERT INTO v(value) VALUES (NULL), (''), (0), (-1), (9223372036854775807), (-9223372036854775807 - 1),"
     " (0.1), (1.0), (-0.0), (1e308), (4.9406564584124654e-324), (2.2250738585072009e-308),"
     " (3.141592653589793), (1.0 / 3), (-2.5e-10), (9e999), (-9e999), (123456789.123456789),"
     " ('it''s \"quoted\"'), ('two' || char(10) || 'lines'), ('crlf' || char(13, 10) || 'end'),"
     " ('tab' || char(9) || 'bed'), ('Grüße, Ελληνικά, 日本語, 🙂'), ('.read not a command'),"
     " ('-- not a comment'), (CAST(X'610062' AS TEXT)), (X''), (X'00FF10'), (zeroblob(3)),"
     " (randomblob(70000)), ('12'), ('1e5');"},
    {"TypedColumns",
     // Affinity turns '12' into 12 in an INTEGER column and 7 into 7.0 in
     // a REAL one: the reload must read back the stored values, not the given.
     "CREATE TABLE t(i INTEGER, r REAL, n NUMERIC, s TEXT, b BLOB);"
     "INSERT INTO t VALUES ('12', 7, '3.0', 5, 'x'), (NULL, 0.5, 1e20, '', X'01'),"
     " (-0, -1.5e300, '0x10', 'a''b', NULL);"},
    {"SchemaObjects", "PRAGMA user_version = 42; PRAGMA application_id = 1234;"
                      "CREATE TABLE customers(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
                      " credit REAL DEFAULT 0 CHECK (credit >= 0));"
                      "CREATE TABLE \"odd \"\"name\"\"\"(\"key col\" TEXT PRIMARY KEY, \"select\" INT) WITHOUT ROWID;"
                      "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER REFERENCES customers(id),"
                      " net REAL, gross REAL GENERATED ALWAYS AS (net * 1.2) VIRTUAL);"
                      "CREATE TABLE audit(id INTEGER PRIMARY KEY, what TEXT);"
                      "INSERT INTO customers(name, credit) VALUES ('Ann', 10), ('Bob', 0.25), ('Gone', 1);"
                      "DELETE FROM customers WHERE name = 'Gone';"
                      "INSERT INTO \"odd \"\"name\"\"\" VALUES ('b', 2), ('a', 1);"
                      "INSERT INTO orders(customer, net) VALUES (1, 100), (2, 0.1), (1, NULL);"
                      "CREATE INDEX orders_by_customer ON orders(customer, net DESC);"
                      "CREATE UNIQUE INDEX credit_names ON customers(name) WHERE credit > 0;"
                      "CREATE VIEW totals AS SELECT customer, sum(net) AS net FROM orders GROUP BY customer;"
                      // Made after its rows: a reload that ran it on every INSERT would add rows.
                      "CREATE TRIGGER order_audit AFTER INSERT ON orders BEGIN"
                      " INSERT INTO audit(what) VALUES ('order ' || new.id); END;"
                      "INSERT INTO orders(customer, net) VALUES (2, 7.5);"},
    {"ManyRows",
     "CREATE TABLE rows(id INTEGER PRIMARY KEY, label TEXT, amount REAL, data BLOB);"
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
     " INSERT INTO rows SELECT i, 'row ' || i, i / 7.0, CASE WHEN i % 3 = 0 THEN NULL ELSE randomblob(i % 50) END"
     " FROM n;"},
    {"RowidsAfterDeletes",
     // Without an INTEGER PRIMARY KEY the rowids are no column, yet anything
     // may refer to them; "INTEGER PRIMARY KEY DESC" is no rowid either, and
     // a column named "rowid" leaves the rowid its other names.
     "CREATE TABLE plain(label TEXT, amount REAL);"
     "CREATE TABLE named(rowid TEXT, _rowid_ TEXT, label TEXT);"
     "CREATE TABLE descending(id INTEGER PRIMARY KEY DESC, label TEXT);"
     "CREATE TABLE keyed(code TEXT PRIMARY KEY, label TEXT);"
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
     " INSERT INTO plain SELECT 'row ' || i, i / 3.0 FROM n;"
     "INSERT INTO named SELECT 'r' || rowid, 'u' || rowid, label FROM plain;"
     "INSERT INTO descending SELECT rowid * 7, label FROM plain;"
     "INSERT INTO keyed SELECT 'k' || rowid, label FROM plain;"
     "DELETE FROM plain WHERE rowid % 3 <> 0; DELETE FROM named WHERE rowid % 4 = 0;"
     "DELETE FROM descending WHERE rowid % 5 = 0; DELETE FROM keyed WHERE rowid % 2 = 0;"
     "INSERT INTO plain(rowid, label) VALUES (-5, 'negative'), (9223372036854775807, 'largest');"},
    {"ATableNamedAsTheRowCheck",
     // The reload's count of each table's rows uses a temporary table of
     // this name, which must not stand in for the database's own.
     "CREATE TABLE dbtools_rows_read(whole); INSERT INTO dbtools_rows_read VALUES (0), ('x');"
     "CREATE TABLE t(v); INSERT INTO t VALUES (1);"},
    {"Statistics", "CREATE TABLE t(a INTEGER, b TEXT); CREATE INDEX t_a ON t(a); CREATE INDEX t_b ON t(b, a);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
                   " INSERT INTO t SELECT i % 17, 'label ' || (i % 5) FROM n;"
                   "ANALYZE; INSERT INTO sqlite_stat1 VALUES ('t', 'kept as written', '1 1');"},
};

class EngineRoundTrip : public EngineTest, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(EngineRoundTrip, TheShellRebuildsTheSameDataFromTheReloadScript) {
    MakeDatabase(DatabaseFile(), GetParam().sql);

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    ASSERT_EQ(outcome.code, 0) << outcome.ExtendedError();
    EXPECT_EQ(outcome.attributes.size(), 0u);
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0) << ReadFile(ReloadScript());
    EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());
}

// Every table across many INSERTs, a long value alone in one: the column
// lists that generated columns and rowids need, WITHOUT ROWID tables and
// AUTOINCREMENT counters hold across the INSERTs' bounds as within one.
TEST_P(EngineRoundTrip, TheShellRebuildsTheSameDataWhenEachInsertHoldsFewRows) {
    MakeDatabase(DatabaseFile(), GetParam().sql);
    DBToolsScript::SetEngineInsertCaps(3, 400);

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    ASSERT_EQ(outcome.code, 0) << outcome.ExtendedError();
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0) << ReadFile(ReloadScript());
    EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Databases, EngineRoundTrip, testing::ValuesIn(kRoundTripCases),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

using EngineUnload = EngineTest;

// Read directly, so that this does not lean on the comparison's own reading.
TEST_F(EngineUnload, RowidsComeBackAsTheyWere) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE t(label TEXT); INSERT INTO t(rowid, label) VALUES (3, 'c'), (7, 'g'),"
                                 " (1000, 'big'), (-2, 'neg'); CREATE TABLE s(rowid TEXT, label TEXT);"
                                 " INSERT INTO s(_rowid_, rowid, label) VALUES (40, 'x', 'forty');");
    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);

    EXPECT_EQ(Query(reloaded, "SELECT rowid, label FROM t ORDER BY rowid"), "-2|neg\n3|c\n7|g\n1000|big\n");
    EXPECT_EQ(Query(reloaded, "SELECT _rowid_, rowid, label FROM s"), "40|x|forty\n");
}

// A writer beside the unload: in WAL mode it commits while the unload reads;
// with a rollback journal it cannot, and waits, holding new readers off
// meanwhile, which the source check's own connections may be. Either way the
// unload keeps to the state it began with, and the writer's row stays.
TEST_F(EngineUnload, AWriterBesideTheUnloadChangesNothingOfWhatItUnloads) {
    const struct {
        const char* journal;
        int committed; // what the writer's commit beside the unload answers
    } cases[] = {
        {"WAL", SQLITE_OK},
        {"DELETE", SQLITE_BUSY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.journal);
        const fs::path database = m_folder.Path() / (std::string(c.journal) + ".db");
        MakeDatabase(database, std::string("PRAGMA journal_mode=") + c.journal +
                                   "; CREATE TABLE t(x); CREATE INDEX t_x ON t(x);"
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                                   " INSERT INTO t SELECT i FROM n;");
        const fs::path before = m_folder.Path() / (std::string(c.journal) + "-before.db");
        fs::copy_file(database, before);
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(database.u8string().c_str(), &writer), SQLITE_OK);
        bool tried = false;
        int committed = SQLITE_ERROR;
        Outcome outcome;
        {
            StepWatch watch([&](long, const std::string&, const std::string&) {
                if (!tried) {
                    tried = true;
                    committed = sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO t VALUES (-1); COMMIT", nullptr,
                                             nullptr, nullptr);
                }
                return true;
            });
            outcome = Unload(ArgumentsFor(database));
        }
        EXPECT_EQ(committed, c.committed) << sqlite3_errmsg(writer);
        // A writer that waited commits once the unload has ended.
        if (sqlite3_get_autocommit(writer) == 0) {
            EXPECT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(writer);
        }
        sqlite3_close(writer);
        ASSERT_EQ(outcome.code, 0) << outcome.ExtendedError();
        const fs::path reloaded = m_folder.Path() / (std::string(c.journal) + "-reloaded.db");
        ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);

        EXPECT_THAT(DatabaseComparison::Compare(before.u8string(), reloaded.u8string()), IsEmpty());
        EXPECT_EQ(Query(database, "SELECT count(*) FROM t"), "301\n");
    }
}

TEST_F(EngineUnload, WritesEachTablesRowsIntoTheUnloadDirectoryAndReadsThemFromTheScript) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); CREATE TABLE b(y); INSERT INTO a VALUES (1); "
                                 "INSERT INTO b VALUES ('two');");

    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);

    const std::vector<std::string> names = FileNames(UnloadDirectory());
    ASSERT_THAT(names, SizeIs(2));
    EXPECT_TRUE(IsDataFileName(names[0], 1)) << names[0];
    EXPECT_TRUE(IsDataFileName(names[1], 2)) << names[1];
    EXPECT_EQ(ReadFile(UnloadDirectory() / names[0]),
              "-- The rows of \"a\", written by the unload of the database tools.\n"
              "INSERT INTO \"a\"(rowid,\"x\") VALUES(1,1);\n");
    const std::string script = ReadFile(ReloadScript());
    EXPECT_THAT(script, StartsWith(".bail on\n-- Reload script of the database "));
    EXPECT_THAT(script, HasSubstr(".read '" + fs::absolute(UnloadDirectory() / names[1]).string() + "'\n"));
    EXPECT_EQ(FileNames(ReloadDirectory()), (std::vector<std::string>{kRecordFile, "reload.sql"}));
}

// The statements of a data file: its lines after the comment.
std::vector<std::string> Statements(const fs::path& dataFile) {
    std::istringstream lines(ReadFile(dataFile));
    std::vector<std::string> statements;
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line))
        statements.push_back(line);
    return statements;
}

// The rows of an INSERT whose values hold no "),(" of their own.
std::size_t RowsOf(const std::string& statement) {
    std::size_t rows = 1;
    for (std::size_t at = 0; (at = statement.find("),(", at)) != std::string::npos; at += 3)
        ++rows;
    return rows;
}

// Rows of t(id INTEGER PRIMARY KEY, v) with ids 1 to 9 and texts of 'a's of
// the given lengths: the INSERT of n rows is 22 + 7 n + the texts' lengths
// bytes long, "INSERT INTO "t" VALUES", "(1,'...')" and a comma for each
// row, and the ";".
struct InsertFormCase {
    const char* name;
    std::vector<std::size_t> lengths;
    long long rowCap;
    long long byteCap;
    long long statementLimit; // negative for SQLite's
    std::vector<std::size_t> rowsPerInsert;
};

TEST_F(EngineUnload, RowsGoManyToAnInsertWithinItsRowCapAndByteCap) {
    const InsertFormCase cases[] = {
        {"an empty table", {}, 4, 100, -1, {}},
        {"a table of one row", {10}, 4, 100, -1, {1}},
        {"rows up to the row cap", {1, 1, 1, 1}, 4, 100, -1, {4}},
        {"a row past the row cap", {1, 1, 1, 1, 1}, 4, 100, -1, {4, 1}},
        {"two rows exactly at the byte cap", {32, 32, 1}, 4, 100, -1, {2, 1}},
        {"two rows a byte past the byte cap", {32, 33}, 4, 100, -1, {1, 1}},
        {"a row exactly at the byte cap", {71, 1}, 4, 100, -1, {1, 1}},
        {"a row longer than the byte cap goes alone", {5, 5, 200, 5, 5}, 4, 100, -1, {2, 1, 2}},
        {"a statement limit below the byte cap caps the INSERT", {32, 32, 1}, 4, 1000, 100, {2, 1}},
        {"one row cap holds a whole table", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1000, 100000, -1, {9}},
    };
    for (const InsertFormCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sql = "CREATE TABLE t(id INTEGER PRIMARY KEY, v);";
        for (std::size_t i = 0; i < c.lengths.size(); ++i)
            sql += "INSERT INTO t VALUES (" + std::to_string(i + 1) + ", '" + std::string(c.lengths[i], 'a') + "');";
        fs::remove(DatabaseFile());
        MakeDatabase(DatabaseFile(), sql);
        DBToolsScript::SetEngineInsertCaps(c.rowCap, c.byteCap);
        DBToolsScript::SetEngineStatementLimit(c.statementLimit);

        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);

        const std::vector<std::string> names = FileNames(UnloadDirectory());
        ASSERT_THAT(names, SizeIs(1));
        const std::vector<std::string> statements = Statements(UnloadDirectory() / names[0]);
        std::vector<std::size_t> rows;
        const auto cap =
            static_cast<std::size_t>(c.statementLimit < 0 ? c.byteCap : std::min(c.byteCap, c.statementLimit));
        std::size_t row = 0;
        for (const std::string& statement : statements) {
            EXPECT_THAT(statement, AllOf(StartsWith("INSERT INTO \"t\" VALUES(" + std::to_string(row + 1) + ",'a"),
                                         EndsWith("');")));
            rows.push_back(RowsOf(statement));
            std::size_t length = 22;
            for (std::size_t i = row; i < row + rows.back() && i < c.lengths.size(); ++i)
                length += 7 + c.lengths[i];
            row += rows.back();
            EXPECT_EQ(statement.size(), length) << statement;
            if (rows.back() > 1) {
                EXPECT_LE(statement.size(), cap) << statement;
            }
        }
        EXPECT_EQ(rows, c.rowsPerInsert) << ReadFile(UnloadDirectory() / names[0]);
        const fs::path reloaded = m_folder.Path() / "reloaded.db";
        fs::remove(reloaded);
        ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);
        EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());
    }
}

// Every data file and the script reach the disk before the script takes its
// name, and the folders' names after. The record names the run before it
// writes, and its files before any takes its name.
TEST_F(EngineUnload, WhatIsCompleteReachesTheDiskBeforeItTakesItsName) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); CREATE TABLE b(y); INSERT INTO a VALUES (1);");
    std::vector<std::string> steps;
    {
        StepWatch watch([&](long, const std::string& action, const std::string& path) {
            steps.push_back(action + " " + fs::path(path).filename().string());
            return true;
        });
        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
    }
    const std::string data = "[12]\\.[0-9a-f]{12}\\.dat";
    const std::string script = "reload\\.sql\\.[0-9a-f]{12}\\.partial";
    std::vector<std::string> order;
    for (const std::string& step : steps)
        if (!std::regex_match(step, std::regex("write .*")))
            order.push_back(std::regex_replace(step, std::regex("[0-9a-f]{12}"), "TAG"));
    const std::string record = std::string(kRecordFile);
    const std::vector<std::string> putRecord = {"create " + record + ".TAG.partial", "sync " + record + ".TAG.partial",
                                                "rename " + record, "sync reload"};
    std::vector<std::string> expected = {"create .dbtools-run-TAG", "create unload-run", "sync unload-run",
                                         "create .dbtools-run-TAG", "create unload-run", "sync unload-run"};
    expected.insert(expected.end(), putRecord.begin(), putRecord.end());
    for (const char* step : {"create reload.sql.TAG.partial", "create 1.TAG.dat.partial", "sync 1.TAG.dat.partial",
                             "create 2.TAG.dat.partial", "sync 2.TAG.dat.partial", "sync reload.sql.TAG.partial"})
        expected.push_back(step);
    expected.insert(expected.end(), putRecord.begin(), putRecord.end());
    for (const char* step : {"rename 1.TAG.dat", "rename 2.TAG.dat", "sync unload", "rename reload.sql", "sync reload"})
        expected.push_back(step);
    expected.insert(expected.end(), putRecord.begin(), putRecord.end());
    for (const char* step :
         {"remove unload-run", "remove .dbtools-run-TAG", "remove unload-run", "remove .dbtools-run-TAG"})
        expected.push_back(step);
    // The run's own folders, each with its marker, come first and go last.
    EXPECT_EQ(order, expected);
}

// ---- Earlier output and files that were there -----------------------------

// The unload may run again into the same folders: the new script replaces
// the old one once it is complete, and only then do the old data files go.
TEST_F(EngineUnload, ARerunReplacesTheEarlierOutputOnceItIsComplete) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); CREATE TABLE b(y); INSERT INTO a VALUES (1);");
    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
    const std::vector<std::string> first = FileNames(UnloadDirectory());
    MakeDatabase(DatabaseFile(), "INSERT INTO a VALUES (2);");

    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);

    const std::vector<std::string> second = FileNames(UnloadDirectory());
    EXPECT_THAT(second, SizeIs(2));
    for (const std::string& name : first)
        EXPECT_THAT(second, Not(Contains(name))) << "the replaced script's data files go";
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);
    EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());
}

TEST_F(EngineUnload, AFailedRerunLeavesTheEarlierOutputWhole) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); CREATE TABLE b(y); INSERT INTO a VALUES (1), (2);");
    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
    const auto reload = Snapshot(ReloadDirectory());
    const auto unload = Snapshot(UnloadDirectory());

    for (long long room : {0LL, 200LL, 400LL}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        DBToolsScript::SetEngineWriteLimit(room);
        EXPECT_NE(Unload(ArgumentsFor(DatabaseFile())).code, 0);
        EXPECT_EQ(Snapshot(ReloadDirectory()), reload);
        EXPECT_EQ(Snapshot(UnloadDirectory()), unload);
    }
    DBToolsScript::SetEngineWriteLimit(-1);
    {
        SCOPED_TRACE("the script's own rename fails");
        StepWatch watch([](long, const std::string& action, const std::string& path) {
            return action != "rename" || !EndsWith(path, "reload.sql");
        });
        EXPECT_NE(Unload(ArgumentsFor(DatabaseFile())).code, 0);
        EXPECT_EQ(Snapshot(ReloadDirectory()), reload);
        EXPECT_EQ(Snapshot(UnloadDirectory()), unload);
    }
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    EXPECT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);
}

// A user's files named as an older unload named its data files, and the
// database itself among them, stay as they were, whether the unload
// succeeds or fails.
TEST_F(EngineUnload, FilesThatWereThereStayAsTheyWere) {
    fs::create_directories(UnloadDirectory());
    const fs::path database = UnloadDirectory() / "2.dat";
    MakeDatabase(database, "CREATE TABLE a(x); CREATE TABLE b(y); CREATE TABLE c(z); INSERT INTO b VALUES (1);");
    std::ofstream(UnloadDirectory() / "1.dat") << "a user's own file\n";
    std::ofstream(UnloadDirectory() / "3.dat.partial") << "another\n";
    const auto before = Snapshot(UnloadDirectory());

    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "an unload that fails" : "an unload that succeeds");
        // The failure comes when every file is written: the most there is to remove.
        StepWatch watch(
            [&](long, const std::string& action, const std::string&) { return !fail || action != "rename"; });
        EXPECT_EQ(Unload(ArgumentsFor(database)).code == 0, !fail);
        auto after = Snapshot(UnloadDirectory());
        for (const auto& file : before)
            EXPECT_EQ(after[file.first], file.second) << file.first;
        if (fail) {
            EXPECT_EQ(after, before);
        }
    }
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);
    EXPECT_THAT(DatabaseComparison::Compare(database.u8string(), reloaded.u8string()), IsEmpty());
}

// The one final name the unload does not make up is the reload script's; a
// file there that no unload made, a folder or a link, is in the way.
TEST_F(EngineUnload, AReloadScriptNameTakenByAnotherFileIsRefused) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);");
    const fs::path victim = m_folder.Path() / "victim.txt";
    std::ofstream(victim, std::ios::binary) << "must stay\n";
    std::error_code noLinks;
    fs::create_symlink(victim, m_folder.Path() / "probe-link", noLinks);

    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"a user's file", [&] { std::ofstream(ReloadScript()) << "SELECT 'my own notes';\n"; }},
        {"a folder", [&] { fs::create_directory(ReloadScript()); }},
        {"a link to a script", [&] { fs::create_symlink(victim, ReloadScript()); }},
    };
    for (const auto& c : cases) {
        if (noLinks && std::string(c.name).find("link") != std::string::npos)
            continue; // this system makes no links
        SCOPED_TRACE(c.name);
        fs::remove_all(ReloadScript());
        c.make();
        const auto before = Snapshot(ReloadDirectory());

        Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

        EXPECT_EQ(outcome.code, -14301);
        EXPECT_EQ(outcome.ExtendedError(),
                  "A file that no unload made has a name that the unload needs. Move it away, or choose another "
                  "folder: \"" +
                      ReloadScript().string() + "\"");
        EXPECT_EQ(Snapshot(ReloadDirectory()), before);
        EXPECT_EQ(ReadFile(victim), "must stay\n");
        EXPECT_FALSE(fs::exists(UnloadDirectory())) << "no folder is made before the checks";
    }
}

// ---- Two unloads into one folder --------------------------------------------

std::string g_secondMessage;

short WINAPI KeepSecondMessage(char* message) {
    g_secondMessage = message;
    return 0;
}

// An unload of another database into the same folders, as a second host
// would start it.
short UnloadInto(const fs::path& database, const fs::path& reloadFile, const fs::path& unloadDirectory) {
    const std::string connection = "DBF=" + WindowsForm(database);
    const std::string unload = WindowsForm(unloadDirectory);
    const std::string reload = WindowsForm(reloadFile);
    DBUnloadInfo info{};
    info.version = DB_TOOLS_VERSION_NUMBER;
    info.connectionString = connection.c_str();
    info.unloadDirectory = unload.c_str();
    info.reloadFileName = reload.c_str();
    info.messageRoutine = &KeepSecondMessage;
    g_secondMessage.clear();
    return DBToolsScript::AnswerUnload(&info);
}

// The second unload comes while the first writes its data files, and finds
// the folders held; the first goes on as if nothing had happened.
TEST_F(EngineUnload, ASecondUnloadOfTheSameFoldersIsRefusedAtOnce) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); CREATE TABLE b(y); INSERT INTO a VALUES (1), (2);");
    const fs::path other = m_folder.Path() / "other.db";
    MakeDatabase(other, "CREATE TABLE c(z); INSERT INTO c VALUES ('other');");
    short second = 0;
    std::map<std::string, std::string> reloadBefore, reloadAfter, unloadBefore, unloadAfter;
    {
        StepWatch watch([&](long, const std::string& action, const std::string& path) {
            if (action != "create" || path.find(".dat.partial") == std::string::npos || second != 0)
                return true;
            reloadBefore = Snapshot(ReloadDirectory());
            unloadBefore = Snapshot(UnloadDirectory());
            second = UnloadInto(other, ReloadScript(), UnloadDirectory());
            reloadAfter = Snapshot(ReloadDirectory());
            unloadAfter = Snapshot(UnloadDirectory());
            return true;
        });
        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
    }

    EXPECT_EQ(second, 6);
    EXPECT_EQ(g_secondMessage, "Another unload is writing in this folder. Wait until it ends, or choose another "
                               "folder: \"" +
                                   ReloadDirectory().string() + "\"");
    EXPECT_EQ(reloadAfter, reloadBefore) << "the refused unload touches nothing";
    EXPECT_EQ(unloadAfter, unloadBefore);
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);
    EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());
}

TEST_F(EngineUnload, AnUnloadDirectoryHeldByAnotherUnloadIsRefused) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); INSERT INTO a VALUES (1);");
    const fs::path otherReload = m_folder.Path() / "other-reload";
    fs::create_directories(otherReload);
    short second = 0;
    {
        StepWatch watch([&](long, const std::string& action, const std::string& path) {
            if (action == "create" && path.find(".dat.partial") != std::string::npos && second == 0)
                second = UnloadInto(DatabaseFile(), otherReload / "reload.sql", UnloadDirectory());
            return true;
        });
        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
    }
    EXPECT_EQ(second, 6);
    EXPECT_THAT(g_secondMessage, AllOf(StartsWith("Another unload is writing in this folder."),
                                       EndsWith("\"" + UnloadDirectory().string() + "\"")));
    EXPECT_THAT(FileNames(otherReload), IsEmpty());
}

// ---- The reload -------------------------------------------------------------

// The operator's guide's command as it is: the script stops at its first error, and
// nothing of it is committed. A data file cut short, even where what is left
// is whole statements, is an error.
TEST_F(EngineUnload, AReloadThatFailsPartWayCommitsNothing) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); CREATE TABLE b(y);"
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)"
                                 " INSERT INTO a SELECT i FROM n; INSERT INTO b SELECT x FROM a;");
    const struct {
        const char* name;
        std::function<void(const fs::path& dataFile)> damage;
    } cases[] = {
        {"a data file that is gone", [](const fs::path& dataFile) { fs::remove(dataFile); }},
        {"a statement that fails part way",
         [](const fs::path& dataFile) {
             std::string rows = ReadFile(dataFile);
             rows.insert(rows.find(",(300,") + 1, "nonsense ");
             std::ofstream(dataFile, std::ios::binary) << rows;
         }},
        {"a data file cut short within an INSERT",
         [](const fs::path& dataFile) {
             std::string rows = ReadFile(dataFile);
             std::ofstream(dataFile, std::ios::binary) << rows.substr(0, rows.find(",(300,"));
         }},
        {"a data file cut short after a whole INSERT",
         [](const fs::path& dataFile) {
             std::string rows = ReadFile(dataFile);
             std::ofstream(dataFile, std::ios::binary) << rows.substr(0, rows.find(";\n") + 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
        c.damage(UnloadDirectory() / FileNames(UnloadDirectory()).back());
        const fs::path reloaded = m_folder.Path() / "reloaded.db";
        fs::remove(reloaded);

        EXPECT_NE(ReloadWithShell(ReloadScript(), reloaded), 0);

        EXPECT_EQ(CountSchemaObjects(reloaded), 0) << Query(reloaded, "SELECT count(*) FROM a");
    }
}

// A conflict in a later INSERT, or in the unique index made after the rows,
// stops the reload, and nothing of it is kept: not the tables, nor the rows
// of the INSERTs before.
TEST_F(EngineUnload, AUniqueConflictInALaterInsertLeavesTheReloadedDatabaseEmpty) {
    const struct {
        const char* name;
        const char* table;
    } cases[] = {
        {"a UNIQUE column", "CREATE TABLE u(id INTEGER PRIMARY KEY, v TEXT UNIQUE);"},
        {"a unique index made after the rows",
         "CREATE TABLE u(id INTEGER PRIMARY KEY, v TEXT); CREATE UNIQUE INDEX u_by_v ON u(v);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(DatabaseFile());
        MakeDatabase(DatabaseFile(),
                     std::string(c.table) +
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
                         " INSERT INTO u SELECT i, printf('v%04d', i) FROM n;");
        DBToolsScript::SetEngineInsertCaps(100, 1000000);
        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
        const fs::path dataFile = UnloadDirectory() / FileNames(UnloadDirectory()).back();
        std::string rows = ReadFile(dataFile);
        const std::size_t conflict = rows.find("'v0450'");
        ASSERT_NE(conflict, std::string::npos);
        rows.replace(conflict, 7, "'v0001'");
        std::ofstream(dataFile, std::ios::binary) << rows;
        const std::vector<std::string> statements = Statements(dataFile);
        ASSERT_THAT(statements, SizeIs(10));
        EXPECT_THAT(statements[4], HasSubstr("(450,'v0001')")) << "the conflict is in the fifth INSERT";
        const fs::path reloaded = m_folder.Path() / "reloaded.db";
        fs::remove(reloaded);

        EXPECT_NE(ReloadWithShell(ReloadScript(), reloaded), 0);

        EXPECT_EQ(CountSchemaObjects(reloaded), 0) << Query(reloaded, "SELECT count(*) FROM u");
    }
}

// ---- Problems ---------------------------------------------------------------

// Each problem comes back as the unload's failure with the tools' message. It
// leaves the earlier unload's script as it was, makes no folder that stays,
// and leaves no file of its own.
class EngineProblem : public EngineTest {
protected:
    static constexpr char kEarlierScript[] =
        ".bail on\n-- Reload script of the database \"earlier.db\", written by the unload of the database tools.\n";

    void SetUp() override {
        EngineTest::SetUp();
        std::ofstream(ReloadScript(), std::ios::binary) << kEarlierScript;
    }

    void ExpectFailure(const Outcome& outcome, const testing::Matcher<std::string>& message) {
        EXPECT_EQ(outcome.code, -14301);
        EXPECT_EQ(outcome.message, Testing::kSupportMessage);
        ASSERT_FALSE(outcome.attributes.empty());
        EXPECT_EQ(outcome.attributes[0].name, Testing::kExtendedError);
        EXPECT_THAT(outcome.ExtendedError(), message);
        EXPECT_EQ(FileNames(ReloadDirectory()), std::vector<std::string>{"reload.sql"});
        EXPECT_EQ(ReadFile(ReloadScript()), kEarlierScript);
        EXPECT_FALSE(fs::exists(UnloadDirectory())) << "the folder this unload made goes with it";
        EXPECT_EQ(DBToolsScript::CountCalls(DBToolsScript::Entry::UnloadFini), 1)
            << "the tools' bracket is closed after a failure";
    }

    void MakeTwoTables() {
        MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); CREATE TABLE b(y);"
                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
                                     " INSERT INTO a SELECT 'row ' || i FROM n; INSERT INTO b SELECT x FROM a;");
    }
};

// Changes the byte at `offset` of the file.
void Damage(const fs::path& file, std::size_t offset, char byte) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(static_cast<std::streamoff>(offset));
    stream.put(byte);
}

constexpr char EngineProblem::kEarlierScript[];

TEST_F(EngineProblem, AnEngineNameWithoutADatabaseFileReachesNoServer) {
    Testing::UnloadArguments arguments = ArgumentsFor(DatabaseFile());
    arguments.connectionString = "UID=dba;PWD=sql;ENG=ledger;DBN=ledger";

    ExpectFailure(Unload(arguments), "Database server \"ledger\" not found: these tools start no server and reach "
                                     "none, and the connection string names no database file.");
}

TEST_F(EngineProblem, AMissingDatabaseFile) {
    const fs::path missing = m_folder.Path() / "missing.db";

    ExpectFailure(
        Unload(ArgumentsFor(missing)),
        AllOf(StartsWith("Cannot open the database file: "),
              EndsWith(". Check the path, and that this user may read the file: \"" + WindowsForm(missing) + "\"")));
    EXPECT_FALSE(fs::exists(missing)) << "a read-only unload must not make the file";
}

// SQLite takes an empty file for an empty database: a copy that failed would
// become a successful migration of nothing.
TEST_F(EngineProblem, WhatIsNotADatabase) {
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"an empty file", "", "the file holds 0 bytes, fewer than a database's header of 100."},
        {"a cut-off header", std::string("SQLite format 3\0", 16) + std::string(83, '\x10'),
         "the file holds 99 bytes, fewer than a database's header of 100."},
        {"a text", std::string(4096, 'x'), "file is not a database."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(DatabaseFile(), std::ios::binary) << c.bytes;
        DBToolsScript::Reset();
        DBToolsScript::UseEngine();

        ExpectFailure(Unload(ArgumentsFor(DatabaseFile())),
                      AllOf(StartsWith(std::string("Not a database: ") + c.why),
                            EndsWith("Check that the path names the database file itself: \"" +
                                     WindowsForm(DatabaseFile()) + "\"")));
        EXPECT_EQ(ReadFile(DatabaseFile()), c.bytes);
    }
}

TEST_F(EngineProblem, AnInMemoryDatabase) {
    Testing::UnloadArguments arguments = ArgumentsFor(DatabaseFile());
    arguments.connectionString = "UID=dba;DBF=:memory:";

    ExpectFailure(Unload(arguments), "Not a database: no database file is named. Check that the path names the "
                                     "database file itself: \":memory:\"");
}

TEST_F(EngineProblem, ADatabaseLockedByAnotherWriter) {
    MakeTwoTables();
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile().string().c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    ExpectFailure(outcome, "The database is locked by another program that writes to it: database is locked. Let "
                           "that program finish or close it, then try again: \"" +
                               WindowsForm(DatabaseFile()) + "\"");
}

// A copy taken while a writer was part way through a transaction, with its
// journal: only a writable connection may roll it back.
TEST_F(EngineProblem, ATransactionLeftToRollBack) {
    const fs::path original = m_folder.Path() / "original.db";
    MakeDatabase(original, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(original.string().c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA cache_size = 1; BEGIN;"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                           " INSERT INTO t SELECT randomblob(500) FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    fs::copy_file(original, DatabaseFile());
    fs::copy_file(original.string() + "-journal", DatabaseFile().string() + "-journal");
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);

    ExpectFailure(Unload(ArgumentsFor(DatabaseFile())),
                  "The database holds a transaction that was cut off and must be rolled back first. Open the "
                  "database once with its own program, which rolls the transaction back, then unload it again: \"" +
                      WindowsForm(DatabaseFile()) + "\"");
}

// Damage that reading the rows alone would not show: a page read twice in
// place of another, and a text that no longer matches its index. Either
// would be carried into the new database, where nothing could find it again.
TEST_F(EngineProblem, ADamagedDatabase) {
    const struct {
        const char* name;
        const char* sql;
        std::function<void(const fs::path& database)> damage;
        const char* problem;
    } cases[] = {
        {"a child page pointer",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, data TEXT);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
         " INSERT INTO t SELECT i, printf('%0100d', i) FROM n;",
         [](const fs::path& database) {
             // Page 2, the table's root, points at its leaves: its first
             // child becomes its second.
             const std::string bytes = ReadFile(database);
             const std::size_t page = 4096;
             ASSERT_EQ(static_cast<unsigned char>(bytes[page]), 0x05) << "the root is an interior page";
             auto cell = [&](int index) {
                 return (static_cast<unsigned char>(bytes[page + 12 + 2 * index]) << 8) |
                        static_cast<unsigned char>(bytes[page + 13 + 2 * index]);
             };
             for (int i = 0; i < 4; ++i)
                 Damage(database, page + cell(0) + i, bytes[page + cell(1) + i]);
         },
         "2nd reference to page"},
        {"an indexed text",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
         " INSERT INTO t SELECT i, printf('name-%05d', i) FROM n; CREATE INDEX t_name ON t(name);",
         [](const fs::path& database) {
             // The table's copy comes first in the file; the index's stays.
             const std::size_t at = ReadFile(database).find("name-00042");
             ASSERT_LT(at, 2u * 4096u) << "the text lies in the table's page";
             Damage(database, at + 9, '9');
         },
         "missing from index t_name"},
    };
    // A rollback journal's file is checked beside the unload's reading; a
    // WAL file, where writers commit beside readers, before it.
    for (const char* journal : {"DELETE", "WAL"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", journal mode " + journal);
            for (const char* suffix : {"", "-wal", "-shm"})
                fs::remove(DatabaseFile().string() + suffix);
            MakeDatabase(DatabaseFile(), std::string("PRAGMA journal_mode=") + journal + ";" + c.sql);
            c.damage(DatabaseFile());
            DBToolsScript::Reset();
            DBToolsScript::UseEngine();

            ExpectFailure(Unload(ArgumentsFor(DatabaseFile())),
                          AllOf(StartsWith("The database is damaged ("), HasSubstr(c.problem),
                                EndsWith("). Its rows cannot be trusted: repair it, or unload a good copy: \"" +
                                         WindowsForm(DatabaseFile()) + "\"")));
        }
}

// A file where the directory should be, or should be made: no one can write
// there, not even an administrator.
TEST_F(EngineProblem, AnUnloadDirectoryThatCannotBeWritten) {
    MakeTwoTables();
    const fs::path file = m_folder.Path() / "taken";
    std::ofstream(file, std::ios::binary) << "a file\n";

    for (const fs::path& directory : {file, file / "unload"}) {
        SCOPED_TRACE(directory.string());
        Testing::UnloadArguments arguments = ArgumentsFor(DatabaseFile());
        arguments.unloadDirectory = WindowsForm(directory);
        DBToolsScript::Reset();
        DBToolsScript::UseEngine();

        ExpectFailure(Unload(arguments), AllOf(StartsWith("Cannot make the unload directory: "),
                                               EndsWith(". Check the path, and that this user may write there: \"" +
                                                        directory.string() + "\"")));
        EXPECT_EQ(ReadFile(file), "a file\n");
    }
}

// Whichever write first finds the disk full, nothing is left that looks like
// the unload's output.
TEST_F(EngineProblem, ADiskThatFillsUp) {
    MakeTwoTables();
    fs::remove(ReloadScript());
    // What the run writes: each file is whole when it is made to reach the
    // disk, the folders' syncs aside.
    long long written = 0;
    {
        StepWatch watch([&](long, const std::string& action, const std::string& path) {
            std::error_code error;
            if (action == "sync" && fs::is_regular_file(path, error))
                written += static_cast<long long>(fs::file_size(path));
            return true;
        });
        ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
    }
    // The last record, which forgets the earlier run, is written once the
    // unload is complete: without room for it the record of the run before
    // stays, and the next run reads it the same way.
    const long long needed = written - static_cast<long long>(fs::file_size(ReloadDirectory() / kRecordFile));
    fs::remove_all(UnloadDirectory());
    fs::remove(ReloadDirectory() / kRecordFile);
    std::ofstream(ReloadScript(), std::ios::binary) << kEarlierScript;

    for (long long limit : {0LL, 1LL, written / 3, written / 2, needed - 1}) {
        SCOPED_TRACE("room for " + std::to_string(limit) + " of " + std::to_string(needed) + " bytes");
        DBToolsScript::Reset();
        DBToolsScript::UseEngine();
        DBToolsScript::SetEngineWriteLimit(limit);

        ExpectFailure(Unload(ArgumentsFor(DatabaseFile())),
                      AllOf(StartsWith("Cannot write a file of the unload: No space left on device. Check the free "
                                       "space and that this user may write to the folder: \""),
                            testing::AnyOf(EndsWith(".partial\""), EndsWith("unload-run\""))));
    }
    DBToolsScript::SetEngineWriteLimit(needed);
    EXPECT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0) << "exactly the room the unload needs is enough";
}

// A folder made read-only part way: what cannot be removed is named, so that
// no one takes it for output.
TEST_F(EngineProblem, WhatCannotBeRemovedIsNamed) {
    MakeTwoTables();
    DBToolsScript::SetEngineWriteLimit(3000);
    std::vector<std::string> refused;
    StepWatch watch([&](long, const std::string& action, const std::string& path) {
        if (action == "remove")
            refused.push_back(path);
        return action != "remove";
    });

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    const auto runFolder = HasSubstr(".dbtools-run-");
    ASSERT_THAT(refused, ElementsAre((ReloadDirectory() / kRecordFile).string(), EndsWith(".dat.partial"),
                                     EndsWith(".partial"), EndsWith("unload-run"),
                                     AllOf(runFolder, Not(EndsWith("unload-run"))), EndsWith("unload-run"),
                                     AllOf(runFolder, Not(EndsWith("unload-run"))), UnloadDirectory().string()))
        << "the record the run made, the data file cut off, the script, the run's folders with their markers, and "
           "the folder the unload made";
    EXPECT_THAT(refused[2], AllOf(StartsWith(ReloadDirectory().string()), runFolder, HasSubstr("reload.sql.")));
    EXPECT_THAT(refused[6], StartsWith(ReloadDirectory().string()));
    EXPECT_EQ(outcome.code, -14301);
    // The paths give way in their middle, as many as the message's room
    // needs, however long the folder of the test: their ends name them.
    const std::string& last = refused.back();
    EXPECT_THAT(outcome.ExtendedError(),
                AllOf(StartsWith("Cannot write a file of the unload: No space left on device."),
                      HasSubstr(" The unload could not remove what it made; remove it by hand: \""),
                      EndsWith(last.substr(last.size() - 40) + "\"")));
    const std::string named = outcome.ExtendedError().substr(outcome.ExtendedError().find("by hand: "));
    for (const std::string& path : refused)
        EXPECT_THAT(named, HasSubstr(path.substr(path.size() - 40) + "\"")) << path;
    EXPECT_EQ(ReadFile(ReloadScript()), kEarlierScript);
}

// A virtual table whose rows the unload cannot carry is refused by its name
// and its module, with what to do, before anything is written; a table
// that it carries beside it changes nothing. The tables are declared as a
// program that had their modules would have declared them.
TEST_F(EngineProblem, AVirtualTableWhoseRowsTheUnloadCannotCarry) {
    const std::string dropIt = "Unload a copy without it, dropped where the module is loaded, and make the table "
                               "again in the new database: \"";
    const struct {
        const char* table;
        const char* declaration;
        std::string message;
    } cases[] = {
        {"prices", "CREATE VIRTUAL TABLE prices USING csv(filename='prices.csv', header=yes)",
         "The table \"prices\" is a virtual table of the module \"csv\", which is not one of SQLite's own: the "
         "unload cannot tell where its rows are kept, so a reload script cannot recreate it with them. " +
             dropIt},
        {"SpatialIndex", "CREATE VIRTUAL TABLE SpatialIndex USING VirtualSpatialIndex()",
         "The table \"SpatialIndex\" is a virtual table of the module \"VirtualSpatialIndex\", which is not one of "
         "SQLite's own: the unload cannot tell where its rows are kept, so a reload script cannot recreate it with "
         "them. " +
             dropIt},
        {"archive", "CREATE VIRTUAL TABLE archive USING zipfile('archive.zip')",
         "The table \"archive\" is a virtual table of the module \"zipfile\", whose rows are the entries of a ZIP "
         "archive outside the database file, so a reload script cannot carry them. " +
             dropIt},
        {"other_pages", "CREATE VIRTUAL TABLE other_pages USING dbstat(aux)",
         "The table \"other_pages\" is a virtual table of the module \"dbstat\", which shows the pages of the "
         "database \"aux\" that a connection opens beside this one, not of this file, so a reload script cannot "
         "carry what it shows. " +
             dropIt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration);
        DBToolsScript::Reset();
        DBToolsScript::UseEngine();
        fs::remove(DatabaseFile());
        MakeDatabase(DatabaseFile(), std::string("CREATE TABLE t(a); INSERT INTO t VALUES (1);"
                                                 "CREATE VIRTUAL TABLE notes USING fts5(body);"
                                                 "INSERT INTO notes VALUES ('carried');"
                                                 "PRAGMA writable_schema=ON;"
                                                 "INSERT INTO sqlite_schema VALUES ('table', '") +
                                         c.table + "', '" + c.table + "', 0, '" +
                                         std::regex_replace(c.declaration, std::regex("'"), "''") +
                                         "'); PRAGMA writable_schema=OFF;");

        ExpectFailure(Unload(ArgumentsFor(DatabaseFile())), c.message + WindowsForm(DatabaseFile()) + "\"");
    }
}

// ---- A kill at any point ------------------------------------------------------

class EngineKill : public EngineTest {
protected:
    // The folders' names are of one length in every run, so that the
    // script's size is too.
    fs::path ReloadFolder(long run) const { return m_folder.Path() / ("reload-" + std::to_string(10000 + run)); }
    fs::path UnloadFolder(long run) const { return m_folder.Path() / ("unload-" + std::to_string(10000 + run)); }

    // An unload into the folders of `run` that completes.
    void CompleteUnload(long run) {
        ASSERT_EQ(UnloadIntoFolders(DatabaseFile(), ReloadFolder(run), UnloadFolder(run)).code, 0);
    }

    // Kills an unload at ten points of a large unload, and just before each
    // rename and each removal; with `earlier`, an unload into folders that
    // hold a complete unload already. What stands under a final name is
    // either that earlier output or what the killed run completed, and the
    // script in place reloads exactly. The next run into the same folders
    // leaves nothing of either but its own output.
    void KillAtEveryPoint(bool earlier);
};

void EngineKill::KillAtEveryPoint(bool earlier) {
    MakeDatabase(DatabaseFile(),
                 "CREATE TABLE a(id INTEGER PRIMARY KEY, label TEXT); CREATE TABLE b(label TEXT); CREATE TABLE c(x);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)"
                 " INSERT INTO a SELECT i, printf('label %040d', i) FROM n; INSERT INTO b SELECT label FROM a;");
    const fs::path steps = m_folder.Path() / "steps.txt";
    fs::create_directories(ReloadFolder(0));
    if (earlier) {
        ASSERT_NO_FATAL_FAILURE(CompleteUnload(0));
    }
    ASSERT_EQ(RunUnloadUntilKilled(DatabaseFile(), ReloadFolder(0) / "reload.sql", UnloadFolder(0), 0, steps), 0);
    // The full run: its steps, with the tags taken out of the names, and the
    // size of each file under its final name.
    auto untagged = [](const std::string& name) { return std::regex_replace(name, std::regex("[0-9a-f]{12}"), "TAG"); };
    std::vector<DiskStep> reference = ReadSteps(steps);
    for (DiskStep& step : reference)
        step.path = untagged(step.path.filename().string());
    std::map<std::string, std::uintmax_t> sizes;
    for (const std::string& name : FileNames(UnloadFolder(0)))
        sizes[untagged(name)] = fs::file_size(UnloadFolder(0) / name);
    sizes["reload.sql"] = fs::file_size(ReloadFolder(0) / "reload.sql");
    ASSERT_GT(reference.size(), 40u) << "a large unload takes many steps";

    // Each point once: a second kill there would find the first one's
    // folders, which its rerun completed.
    std::set<long> points;
    for (long i = 1; i <= 10; ++i)
        points.insert(static_cast<long>(reference.size()) * i / 11);
    for (std::size_t i = 0; i < reference.size(); ++i)
        if (reference[i].action == "rename" || reference[i].action == "remove")
            points.insert(static_cast<long>(i) + 1);

    for (long point : points) {
        SCOPED_TRACE("killed before step " + std::to_string(point) + ", " + reference[point - 1].action + " " +
                     reference[point - 1].path.string());
        const fs::path reload = ReloadFolder(point);
        const fs::path unload = UnloadFolder(point);
        fs::create_directories(reload);
        if (earlier) {
            ASSERT_NO_FATAL_FAILURE(CompleteUnload(point));
        }
        std::set<std::string> before;
        for (const fs::path& folder : {reload, unload})
            for (const std::string& name : FileNames(folder))
                before.insert(name);

        EXPECT_NE(RunUnloadUntilKilled(DatabaseFile(), reload / "reload.sql", unload, point, m_folder.Path() / "out"),
                  0);

        // What the run had renamed before it was killed may stand under its
        // final name, and must be whole; nothing else may but what was
        // there before.
        std::set<std::string> renamed;
        for (long step = 0; step + 1 < point; ++step)
            if (reference[step].action == "rename")
                renamed.insert(reference[step].path.string());
        // The run's folder of partial files, the record and the lock file
        // are no output.
        for (const fs::path& folder : {reload, unload})
            for (const std::string& name : FileNames(folder)) {
                // The earlier output, until the killed run's script replaces
                // the earlier script.
                const bool earlierOutput =
                    before.count(name) != 0 && (name != "reload.sql" || renamed.count("reload.sql") == 0);
                if (EndsWith(name, ".partial") || name.compare(0, 9, ".dbtools-") == 0 || earlierOutput)
                    continue;
                const std::string final = untagged(name);
                EXPECT_EQ(renamed.count(final), 1u) << name << " was not complete";
                EXPECT_EQ(fs::file_size(folder / name), sizes[final]) << name;
            }
        if (fs::exists(reload / "reload.sql")) {
            ASSERT_NO_FATAL_FAILURE(ExpectReloads(reload / "reload.sql", DatabaseFile()));
        }

        ASSERT_NO_FATAL_FAILURE(CompleteUnload(point));
        EXPECT_EQ(FileNames(reload), (std::vector<std::string>{kRecordFile, "reload.sql"}));
        const std::string script = ReadFile(reload / "reload.sql");
        for (const std::string& name : FileNames(unload))
            EXPECT_THAT(script, HasSubstr(name + "'\n")) << name << " is the killed run's or the earlier one's";
        EXPECT_THAT(FileNames(unload), SizeIs(3));
    }
}

TEST_F(EngineKill, AKillAtAnyPointLeavesNothingCompleteLooking) {
    KillAtEveryPoint(/*earlier=*/false);
}

// The earlier output stays whole until the killed run's script has replaced
// its script; then what is left of it goes with the next run.
TEST_F(EngineKill, AKilledRerunLosesNothingOfTheScriptInPlace) {
    KillAtEveryPoint(/*earlier=*/true);
}
// ---- The log rename -----------------------------------------------------------

class EngineRename : public EngineTest {
protected:
    Util::Status Rename(const fs::path& database) {
        return Karvel::RenamePreSA10TransactionLog(WindowsForm(database).c_str());
    }
};

TEST_F(EngineRename, KeepsTheNewLogNameBesideTheDatabase) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x);");

    EXPECT_EQ(Rename(DatabaseFile()).GetCode(), 0);
    EXPECT_EQ(Rename(DatabaseFile()).GetCode(), 0) << "the next rename replaces the name";

    EXPECT_EQ(ReadFile(m_folder.Path() / "old.db-logname"), "old.db.TLG\n");
    EXPECT_EQ(FileNames(m_folder.Path()), (std::vector<std::string>{"old.db", "old.db-logname", "reload"}));
}

TEST_F(EngineRename, FailsForWhatIsMissingOrNotADatabase) {
    std::ofstream(m_folder.Path() / "notes.txt") << "not a database, and longer than a database's header of a hundred "
                                                    "bytes, so that SQLite itself has to say so\n";
    std::ofstream(m_folder.Path() / "empty.db");
    std::ofstream(m_folder.Path() / "short.db") << std::string("SQLite format 3\0", 16);

    for (const char* name : {"missing.db", "notes.txt", "empty.db", "short.db"}) {
        SCOPED_TRACE(name);
        Util::Status status = Rename(m_folder.Path() / name);
        EXPECT_EQ(status.GetCode(), -6082);
        EXPECT_NE(status.GetAttributeNumber(0), 0) << "the tools' result is attached";
        EXPECT_FALSE(fs::exists(m_folder.Path() / (std::string(name) + "-logname")));
    }
    EXPECT_EQ(FileNames(m_folder.Path()), (std::vector<std::string>{"empty.db", "notes.txt", "reload", "short.db"}));
}

TEST_F(EngineRename, FailsForNamesThatAreNoFile) {
    for (const char* name : {"", ":memory:"}) {
        SCOPED_TRACE(name);
        Util::Status status = Karvel::RenamePreSA10TransactionLog(name);
        EXPECT_EQ(status.GetCode(), -6082);
        EXPECT_NE(status.GetAttributeNumber(0), 0) << "the tools' result is attached";
    }
}

} // namespace
