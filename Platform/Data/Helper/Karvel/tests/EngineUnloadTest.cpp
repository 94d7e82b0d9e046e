// EngineUnloadTest.cpp - unloads of real databases through the library: the
// reload script rebuilds the same data in the sqlite3 shell, and every
// problem reaches the host as the unload's failure with the tools' message.
#include "DatabaseComparison.h"
#include "EngineTestSupport.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <fstream>

namespace {

using namespace EngineTesting;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;
using UnloadTesting::Outcome;

// Checks unloads from end to end on SQLite files. A round trip makes a database from SQL, unloads
// it, runs the reload script in the shell and compares the two databases. The problem tests break
// one thing at a time and pass the outcome to ExpectFailure, which checks the status, the message
// and that no output is left. The rename tests look at the log name kept beside the database. The
// scripted tools count their calls, so a test that unloads more than once resets them before it
// expects a failure.
struct RoundTripCase {
    const char* name;
    const char* sql;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name rather than the
// bytes of its two pointers.
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

// Each name becomes part of a test's name, so it must be unique and hold only letters, digits and
// underscores. Some values are less plain than they look: 9e999 overflows to infinity, '3.0' in
// the NUMERIC column is stored as the integer 3, and '0x10' there stays text. Deleting 'Gone'
// leaves the AUTOINCREMENT counter at 3 while the highest id is 2. The trigger sees only the
// fourth order, so audit holds the single row 'order 4'.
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
    {"SchemaObjects",
     "PRAGMA user_version = 42; PRAGMA application_id = 1234;"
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
};

class EngineRoundTrip : public EngineTest, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(EngineRoundTrip, TheShellRebuildsTheSameDataFromTheReloadScript) {
    MakeDatabase(DatabaseFile(), GetParam().sql);

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    // Stops here on failure, so that the shell is not run on a script that was never finished; the
    // text shown is the tools' message.
    ASSERT_EQ(outcome.code, 0) << outcome.attributeText;
    EXPECT_EQ(outcome.attributeCount, 0);
    // The scratch folder is fresh, so this file does not exist yet and the shell builds it from
    // nothing.
    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0) << ReadFile(ReloadScript());
    EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());
}

// The function names each test after its case, as in ".../EmptyDatabase", where GoogleTest would
// otherwise number them.
INSTANTIATE_TEST_SUITE_P(Databases, EngineRoundTrip, testing::ValuesIn(kRoundTripCases),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

using EngineUnload = EngineTest;

TEST_F(EngineUnload, WritesEachTablesRowsIntoTheUnloadDirectoryAndReadsThemFromTheScript) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); CREATE TABLE b(y); INSERT INTO a VALUES (1); "
                                 "INSERT INTO b VALUES ('two');");

    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);

    // Data files are numbered by table: a's rows are in 1.dat and b's in 2.dat.
    EXPECT_EQ(FileNames(UnloadDirectory()), (std::vector<std::string>{"1.dat", "2.dat"}));
    EXPECT_EQ(ReadFile(UnloadDirectory() / "1.dat"), "INSERT INTO \"a\"(\"x\") VALUES(1);\n");
    const std::string script = ReadFile(ReloadScript());
    // The script names the data file by its absolute path, so it can be run from another working
    // directory.
    EXPECT_THAT(script, HasSubstr(".read '" + fs::absolute(UnloadDirectory() / "2.dat").string() + "'\n"));
    EXPECT_EQ(FileNames(ReloadDirectory()), std::vector<std::string>{"reload.sql"});
}

TEST_F(EngineUnload, NamesTheTransactionLogThatTheRenameGaveTheDatabase) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x);");
    // The rename has to come before the unload, whose script then carries the name it gave.
    ASSERT_EQ(Karvel::RenamePreSA10TransactionLog(WindowsForm(DatabaseFile()).c_str()).GetCode(), 0);

    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);

    EXPECT_THAT(ReadFile(ReloadScript()), HasSubstr("\n-- Transaction log: old.db.TLG\n"));
}

// The host's paths are in the system's code page, which is not SQLite's, and
// the reload script names its data files in it.
TEST_F(EngineUnload, WorksInFoldersWhoseNamesAreNotAscii) {
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "e" after \xa9 would become part of the escape.
    const fs::path folder = m_folder.Path() / fs::u8path("Donn\xc3\xa9" "es");
    // SetUp made only the fixture's own reload directory, so this one is made by hand; "unload" is
    // left for the unload to make.
    fs::create_directories(folder / "reload");
    const fs::path database = folder / "old.db";
    MakeDatabase(database, "CREATE TABLE a(x); INSERT INTO a VALUES (1);");
    UnloadTesting::UnloadArguments arguments = ArgumentsFor(database);
    // ArgumentsFor points at the fixture's directories, which would keep the accented folder out
    // of the output paths.
    arguments.reloadDirectory = WindowsForm(folder / "reload");
    arguments.unloadDirectory = WindowsForm(folder / "unload");

    ASSERT_EQ(Unload(arguments).code, 0);

    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(folder / "reload" / "reload.sql", reloaded), 0);
    EXPECT_THAT(DatabaseComparison::Compare(database.u8string(), reloaded.u8string()), IsEmpty());
}

// ---- Problems ---------------------------------------------------------------

// Each problem comes back as the unload's failure with the tools' message, and
// leaves no reload script, however complete an earlier one looked, and no
// data file.
class EngineProblem : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The base SetUp must run first, since it makes the directory this file goes into. With an
        // old script in place, a failed unload has to remove it, not merely write none.
        std::ofstream(ReloadScript()) << "-- an earlier unload's script\n";
    }

    // Takes an exact string or a matcher for the message. It expects exactly one UnloadFini call,
    // so a caller that has already unloaded in the same test must reset the script first.
    void ExpectFailure(const Outcome& outcome, const testing::Matcher<std::string>& message) {
        EXPECT_EQ(outcome.code, -14301);
        EXPECT_EQ(outcome.message, UnloadTesting::kSupportMessage);
        EXPECT_EQ(outcome.attributeName, UnloadTesting::kExtendedError);
        EXPECT_THAT(outcome.attributeText, message);
        EXPECT_THAT(FileNames(ReloadDirectory()), IsEmpty());
        // An unload that fails early may not have made the directory at all, which is as good as
        // an empty one.
        if (fs::is_directory(UnloadDirectory())) {
            EXPECT_THAT(FileNames(UnloadDirectory()), IsEmpty());
        }
        EXPECT_EQ(DBToolsScript::CountCalls(DBToolsScript::Entry::UnloadFini), 1)
            << "the tools' bracket is closed after a failure";
    }

    // The recursion counts i from 1 to 500, so a holds 'row 1' to 'row 500' and b a copy of them.
    // Both tables therefore have data to write.
    void MakeTwoTables() {
        MakeDatabase(DatabaseFile(), "CREATE TABLE a(x); CREATE TABLE b(y);"
                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
                                     " INSERT INTO a SELECT 'row ' || i FROM n; INSERT INTO b SELECT x FROM a;");
    }
};

TEST_F(EngineProblem, AnEngineNameWithoutADatabaseFileReachesNoServer) {
    UnloadTesting::UnloadArguments arguments = ArgumentsFor(DatabaseFile());
    // The string names a server but has no DBF, although databasePath is still filled in.
    arguments.connectionString = "UID=dba;PWD=sql;ENG=ledger;DBN=ledger";

    ExpectFailure(Unload(arguments), "Database server \"ledger\" not found: these tools start no server and reach "
                                     "none, and the connection string names no database file.");
}

TEST_F(EngineProblem, AMissingDatabaseFile) {
    const fs::path missing = m_folder.Path() / "missing.db";

    ExpectFailure(Unload(ArgumentsFor(missing)),
                  "Cannot open the database file \"" + WindowsForm(missing) + "\": unable to open database file");
    // SQLite's plain open creates a missing file, so the file's absence shows that the unload did
    // not open it that way.
    EXPECT_FALSE(fs::exists(missing)) << "a read-only unload must not make the file";
}

TEST_F(EngineProblem, AFileThatIsNotADatabase) {
    std::ofstream(DatabaseFile()) << "these are the minutes of the last meeting, not a database\n";

    ExpectFailure(Unload(ArgumentsFor(DatabaseFile())),
                  "The file \"" + WindowsForm(DatabaseFile()) + "\" is not a database: file is not a database");
}

TEST_F(EngineProblem, ADatabaseLockedByAnotherWriter) {
    MakeTwoTables();
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile().string().c_str(), &writer), SQLITE_OK);
    // An exclusive transaction in the default journal mode keeps other connections from reading,
    // so even a read-only unload is turned away.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));

    // The lock is held just for the unload. It is released before the checks, so that no open
    // connection hinders the folder's removal.
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    ExpectFailure(outcome, "The database file \"" + WindowsForm(DatabaseFile()) +
                               "\" is locked by another writer: database is locked");
}

// A file where the directory should be, or should be made: no one can write
// there, not even an administrator.
TEST_F(EngineProblem, AnUnloadDirectoryThatCannotBeWritten) {
    MakeTwoTables();
    const fs::path file = m_folder.Path() / "taken";
    std::ofstream(file) << "a file\n";

    // The first path is itself a file; the second would need that file as its parent.
    for (const fs::path& directory : {file, file / "unload"}) {
        SCOPED_TRACE(directory.string());
        UnloadTesting::UnloadArguments arguments = ArgumentsFor(DatabaseFile());
        arguments.unloadDirectory = WindowsForm(directory);
        // ExpectFailure wants one UnloadFini call, so each pass starts its count afresh and then
        // chooses engine mode again.
        DBToolsScript::Reset();
        DBToolsScript::UseEngine();

        // Only the start is compared, because the reason after the colon is left to the system.
        ExpectFailure(Unload(arguments), StartsWith("Cannot make the unload directory \"" + directory.string() + "\": "));
    }
}

// Whichever write first finds the disk full, nothing is left that looks like
// the unload's output.
TEST_F(EngineProblem, ADiskThatFillsUp) {
    MakeTwoTables();
    // A first unload without a limit measures the room needed: the script and both data files
    // together.
    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
    const auto written = static_cast<long long>(fs::file_size(ReloadScript()) + fs::file_size(UnloadDirectory() / "1.dat") +
                                                fs::file_size(UnloadDirectory() / "2.dat"));

    // If the three files came to 9000 bytes, the limits would be 0, 1, 3000, 4500 and 8999, so the
    // disk fills at the first byte, on the way and at the very last byte.
    for (long long limit : {0LL, 1LL, written / 3, written / 2, written - 1}) {
        SCOPED_TRACE("room for " + std::to_string(limit) + " of " + std::to_string(written) + " bytes");
        // Clears the data files of the measuring unload, which ExpectFailure would otherwise take
        // for leftovers of the failed one.
        fs::remove_all(UnloadDirectory());
        DBToolsScript::Reset();
        DBToolsScript::UseEngine();
        DBToolsScript::SetEngineWriteLimit(limit);

        ExpectFailure(Unload(ArgumentsFor(DatabaseFile())),
                      AllOf(StartsWith("Cannot write \""), EndsWith("\": No space left on device")));
    }
    // One byte more than the last failing limit, which pins the boundary from both sides.
    DBToolsScript::SetEngineWriteLimit(written);
    EXPECT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0) << "exactly the room the unload needs is enough";
}

TEST_F(EngineProblem, AVirtualTable) {
    // FTS5 keeps its content in shadow tables of its own, yet the message must name "notes", the
    // table the user made.
    MakeDatabase(DatabaseFile(), "create virtual table notes using fts5(body); insert into notes values ('x');");

    ExpectFailure(Unload(ArgumentsFor(DatabaseFile())),
                  "The table \"notes\" is a virtual table, which a reload script cannot recreate with its data.");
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

    // The file is named after the database with "-logname" added, and holds the log's bare name,
    // without a folder, on one line.
    EXPECT_EQ(ReadFile(m_folder.Path() / "old.db-logname"), "old.db.TLG\n");
}

TEST_F(EngineRename, FailsForAFileThatIsMissingOrNotADatabase) {
    std::ofstream(m_folder.Path() / "notes.txt") << "not a database\n";

    // One name has no file behind it and the other is plain text; both must give the same code and
    // leave no "-logname" file.
    for (const char* name : {"missing.db", "notes.txt"}) {
        SCOPED_TRACE(name);
        Util::Status status = Rename(m_folder.Path() / name);
        EXPECT_EQ(status.GetCode(), -6082);
        EXPECT_NE(status.GetAttributeNumber(0), 0) << "the tools' result is attached";
        EXPECT_FALSE(fs::exists(m_folder.Path() / (std::string(name) + "-logname")));
    }
}

} // namespace
