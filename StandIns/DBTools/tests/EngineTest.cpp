// EngineTest.cpp - the engine's reading of connection strings, and the
// comparison that the round-trip tests trust to find any difference.
#include "DatabaseComparison.h"
#include "ScratchFolder.h"
#include "ShellDump.h"
#include "SqlText.h"
#include "ToolsConnectionString.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

using DBToolsEngine::ToolsConnectionString;
namespace fs = std::filesystem;

struct LookupCase {
    const char* text;
    const char* key;
    const char* value;
};

TEST(ToolsConnectionStringTest, FindsEachKeyInAnyCaseWithItsValueAsWritten) {
    const LookupCase cases[] = {
        {"UID=dba;PWD=sql;DBF=C:\\data\\books.db", "DBF", "C:\\data\\books.db"},
        {"uid=dba;dbf=books.db", "DBF", "books.db"},
        {"UID=dba; DBF = spaced.db ", "dbf", " spaced.db "},
        {"CommLinks=tcpip(HOST=10.0.0.1;PORT=2638);DBF=x.db", "CommLinks", "tcpip(HOST=10.0.0.1;PORT=2638)"},
        {"CommLinks=tcpip(HOST=10.0.0.1;PORT=2638);DBF=x.db", "DBF", "x.db"},
        {"CommLinks=a(b(c;d);e);ENG=srv", "ENG", "srv"},
        {"PWD=a=b;DBF=x", "PWD", "a=b"},
        {"DBF=first;DBF=second", "DBF", "first"},
        {"UID=dba;;DBF=x;", "DBF", "x"},
        {"UID=dba", "DBF", ""},
        {"", "DBF", ""},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<ToolsConnectionString> parsed = ToolsConnectionString::Parse(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->Value(c.key), c.value);
    }
}

TEST(ToolsConnectionStringTest, RefusesUnpairedParenthesesAndParametersWithoutValue) {
    for (const char* text : {"CommLinks=tcpip(HOST=a;DBF=x", "DBF=x);ENG=y", "DBF=x;justaword", ")("}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ToolsConnectionString::Parse(text).has_value());
    }
}

// Reals written as SQL come back from SQLite to the last bit: the decimal
// form, and the exact product that stands in when SQLite reads the decimals
// differently.
class RealTextTest : public testing::Test {
protected:
    RealTextTest() {
        sqlite3_open(":memory:", &m_db);
        sqlite3_prepare_v2(m_db, "SELECT ?1", -1, &m_value, nullptr);
        sqlite3_prepare_v2(m_db, "SELECT CAST(?1 AS REAL)", -1, &m_realCheck, nullptr);
    }
    ~RealTextTest() override {
        sqlite3_finalize(m_value);
        sqlite3_finalize(m_realCheck);
        sqlite3_close(m_db);
    }

    // What SQLite makes of `sql`, as bits.
    std::uint64_t Evaluate(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, ("SELECT " + sql).c_str(), -1, &statement, nullptr);
        double value = 0;
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_FLOAT)
            value = sqlite3_column_double(statement, 0);
        else
            ADD_FAILURE() << sql << " is not a real";
        sqlite3_finalize(statement);
        return Bits(value);
    }

    std::string Written(double value) {
        sqlite3_reset(m_value);
        sqlite3_bind_double(m_value, 1, value);
        sqlite3_step(m_value);
        std::string sql;
        DBToolsEngine::AppendValue(sql, m_value, 0, m_realCheck);
        return sql;
    }

    // The shortest digits of `magnitude`, as a real literal.
    static std::string Shortest(double magnitude) {
        char digits[40];
        std::string text(digits, std::to_chars(digits, digits + sizeof digits, magnitude).ptr);
        return text.find_first_of(".e") == std::string::npos ? text + ".0" : text;
    }

    static std::uint64_t Bits(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    // Finite reals of every exponent, from their bits.
    static std::vector<double> Samples() {
        std::vector<double> samples = {0.1,
                                       1.0 / 3,
                                       1.0,
                                       5e-324,
                                       2.2250738585072009e-308,
                                       1.7976931348623157e308,
                                       123456789.123456789,
                                       9007199254740993.0,
                                       0.30000000000000004};
        // Whole numbers, which are written without a check, up to 2^53 and
        // past it.
        for (double power = 1; power < 1e22; power *= 10)
            for (double whole : {power, power - 1, power + 1, 3 * power})
                samples.push_back(whole);
        for (double whole : {9007199254740991.0, 9007199254740992.0, 9007199254740994.0, 4503599627370497.0})
            samples.push_back(whole);
        std::uint64_t state = 0x9E3779B97F4A7C15u;
        for (int i = 0; i < 500; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            samples.push_back(static_cast<double>(state >> (11 + i % 40)));
        }
        while (samples.size() < 5600) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            std::uint64_t bits = state & 0x7FFFFFFFFFFFFFFFu;
            double value;
            std::memcpy(&value, &bits, sizeof value);
            if (std::isfinite(value) && value != 0)
                samples.push_back(value);
        }
        return samples;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_value = nullptr;
    sqlite3_stmt* m_realCheck = nullptr;
};

TEST_F(RealTextTest, EveryRealComesBackToTheLastBit) {
    for (double value : Samples()) {
        for (double sample : {value, -value}) {
            const std::string sql = Written(sample);
            ASSERT_EQ(Evaluate(sql), Bits(sample)) << sql;
        }
    }
    EXPECT_EQ(Evaluate(Written(-0.0)), Bits(-0.0)) << Written(-0.0);
}

// The length that the rows' writer reckons with for a real is never less
// than what it writes, whichever form that takes: the caps of an INSERT and
// the statement limit hold.
TEST_F(RealTextTest, TheLengthOfARealBoundsWhatIsWritten) {
    std::vector<double> samples = Samples();
    samples.push_back(HUGE_VAL);
    for (double value : samples) {
        for (double sample : {value, -value}) {
            const std::string written = Written(sample);
            const std::uint64_t bound = DBToolsEngine::LiteralLength(m_value, 0);
            ASSERT_GE(bound, written.size()) << written;
            if (std::isfinite(sample)) {
                ASSERT_GE(bound, DBToolsEngine::ExactProduct(std::fabs(sample)).size() + 1) << sample;
            }
        }
    }
}

// The rows' writer reads its reals back in batches, and writes every value
// as the writer of one value does, those that SQLite does not read back from
// their shortest digits included.
TEST_F(RealTextTest, RowsWrittenInBatchesHoldWhatSingleValuesWouldHold) {
    DBToolsEngine::CheckedRows rows(m_db);
    ASSERT_TRUE(rows.Prepared()) << sqlite3_errmsg(m_db);
    std::string batched;
    std::string single;
    int uncommon = 0;
    for (double value : Samples()) {
        for (double sample : {value, -value}) {
            sqlite3_reset(m_value);
            sqlite3_bind_double(m_value, 1, sample);
            sqlite3_step(m_value);
            rows.AppendValue(m_value, 0);
            rows.Append(',');
            const std::string written = Written(sample);
            single += written + ",";
            uncommon += Shortest(std::fabs(sample)) != written.substr(written[0] == '-' ? 1 : 0);
            if (rows.Full()) {
                batched += rows.Checked();
                rows.Clear();
            }
        }
    }
    batched += rows.Checked();

    EXPECT_EQ(batched, single);
    EXPECT_GT(uncommon, 0) << "no sample took another form than its shortest digits";
}

// A long text or blob reaches the sink in pieces while it is written, never
// whole in the rows' text, and the pieces make what the writer of one value
// writes: with the quotes of a text doubled, and a text with control
// characters as its bytes.
TEST_F(RealTextTest, ALongValueReachesTheSinkInPiecesThatMakeItsLiteral) {
    const std::size_t size = 8 * DBToolsEngine::CheckedRows::kTextLimit + 17;
    std::string quoted(size, 'a');
    for (std::size_t i = 0; i < size; i += 997)
        quoted[i] = '\'';
    std::string controls = quoted;
    controls[size / 2] = '\n';
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7919 % 251);
    const struct {
        const char* name;
        std::function<void(sqlite3_stmt*)> bind;
    } cases[] = {
        {"a text with quotes",
         [&](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, quoted.data(), static_cast<int>(size), SQLITE_STATIC); }},
        {"a text with a newline",
         [&](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, controls.data(), static_cast<int>(size), SQLITE_STATIC); }},
        {"a blob",
         [&](sqlite3_stmt* s) { sqlite3_bind_blob(s, 1, bytes.data(), static_cast<int>(size), SQLITE_STATIC); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sqlite3_reset(m_value);
        c.bind(m_value);
        ASSERT_EQ(sqlite3_step(m_value), SQLITE_ROW);
        std::string whole = "(";
        DBToolsEngine::AppendValue(whole, m_value, 0, m_realCheck);
        whole += ")";

        std::string streamed;
        std::size_t longest = 0;
        DBToolsEngine::CheckedRows rows(m_db, [&](const char* data, std::size_t length) {
            streamed.append(data, length);
            longest = std::max(longest, length);
        });
        rows.Append('(');
        rows.AppendValue(m_value, 0);
        rows.Append(')');
        const std::string rest = rows.Checked();

        EXPECT_EQ(streamed + rest, whole);
        EXPECT_LE(longest, DBToolsEngine::CheckedRows::kTextLimit);
        EXPECT_LE(rest.size(), 16u) << "the value is not held in the rows' text";
        EXPECT_EQ(DBToolsEngine::LiteralLength(m_value, 0), whole.size() - 2);
    }
}

TEST_F(RealTextTest, TheExactProductIsExactForEveryExponent) {
    for (double value : Samples()) {
        const std::string sql = DBToolsEngine::ExactProduct(value);
        ASSERT_EQ(Evaluate(sql), Bits(value)) << sql;
    }
}

// Two databases made from SQL in a folder of this test's own, most of them
// from the same SQL with a change to the second.
class DatabaseComparisonTest : public testing::Test {
protected:
    DatabaseComparisonTest()
        : m_folder("karvel-comparison"), m_first(m_folder.Path() / "first.db"),
          m_second(m_folder.Path() / "second.db") {}

    static void Make(const fs::path& path, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.u8string().c_str(), &db), SQLITE_OK);
        int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(result, SQLITE_OK) << sql;
    }

    // Makes both afresh.
    void MakeBoth(const std::string& first, const std::string& second) {
        fs::remove(m_first);
        fs::remove(m_second);
        Make(m_first, first);
        Make(m_second, second);
    }

    // Analysed, so that both hold a sqlite_stat1.
    std::vector<std::string> CompareWith(const std::string& change) {
        const std::string base =
            "CREATE TABLE t(a, b REAL); INSERT INTO t VALUES (1, 0.5), ('x', NULL), (X'00', 2.0); ANALYZE;";
        MakeBoth(base, base + change);
        return DatabaseComparison::Compare(m_first.u8string(), m_second.u8string());
    }

    DatabaseComparison::Outcome CompareBoth() const {
        return DatabaseComparison::CompareDatabases(m_first.u8string(), m_second.u8string());
    }

    Testing::ScratchFolder m_folder;
    fs::path m_first;
    fs::path m_second;
};

TEST_F(DatabaseComparisonTest, TheSameDataIsNoDifference) {
    EXPECT_THAT(CompareWith(""), testing::IsEmpty());
}

TEST_F(DatabaseComparisonTest, FindsEveryKindOfDifference) {
    const struct {
        const char* change;
        const char* found;
    } cases[] = {
        {"UPDATE t SET b = 0.5000000000000001 WHERE b = 0.5;", "table \"t\", row 1, column \"b\""},
        {"UPDATE t SET a = 1.0 WHERE a = 1;", "1 (integer) against 1 (real)"},
        {"UPDATE t SET a = CAST(X'78' AS BLOB) WHERE a = 'x';", "row 2, column \"a\""},
        {"UPDATE t SET b = '' WHERE b IS NULL;", "NULL against '' (text of 0 bytes)"},
        {"DELETE FROM t WHERE a = 'x';", "row 2"},
        {"INSERT INTO t VALUES (4, 4.0);", "the first database ends before row 4"},
        {"CREATE INDEX t_b ON t(b);", "the schema"},
        {"PRAGMA user_version = 1;", "PRAGMA user_version"},
        // The same rows in the same order under other rowids.
        {"UPDATE t SET rowid = 7 WHERE rowid = 3;", "table \"t\", row 3: the rowid differs: 3 (integer) against 7"},
        {"UPDATE t SET rowid = rowid + 10;", "table \"t\", row 1: the rowid differs"},
        {"UPDATE sqlite_stat1 SET stat = '4';", "table \"sqlite_stat1\", row 1, column \"stat\""},
        {"DROP TABLE sqlite_stat1;", "the schema"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        EXPECT_THAT(CompareWith(c.change), testing::Contains(testing::HasSubstr(c.found)));
    }
}

// The rowid is read by the first of its names that no column takes, whatever
// the column's case; a table where columns take all three, and one without
// rowids, have none to compare.
TEST_F(DatabaseComparisonTest, ComparesTheRowidByTheNameThatReadsIt) {
    const struct {
        const char* table;
        const char* first;
        const char* second;
        const char* found;
    } cases[] = {
        {"CREATE TABLE t(RowId);", "INSERT INTO t(_rowid_, rowid) VALUES (3, 'a');",
         "INSERT INTO t(_rowid_, rowid) VALUES (4, 'a');", "row 1: the rowid differs: 3 (integer) against 4"},
        {"CREATE TABLE t(rowid, _ROWID_);", "INSERT INTO t(oid, rowid, _rowid_) VALUES (3, 'a', 'b');",
         "INSERT INTO t(oid, rowid, _rowid_) VALUES (4, 'a', 'b');", "row 1: the rowid differs"},
        {"CREATE TABLE t(rowid, _rowid_, oid);", "INSERT INTO t VALUES (1, 2, 3);",
         "INSERT INTO t VALUES (0, 0, 0), (1, 2, 3); DELETE FROM t WHERE oid = 0;", nullptr},
        {"CREATE TABLE t(k PRIMARY KEY, v) WITHOUT ROWID;", "INSERT INTO t VALUES (1, 'a');",
         "INSERT INTO t VALUES (1, 'a');", nullptr},
        // Its module keeps its rows in tables of its own, some without rowids.
        {"CREATE VIRTUAL TABLE t USING fts5(x);", "INSERT INTO t(rowid, x) VALUES (5, 'word');",
         "INSERT INTO t(rowid, x) VALUES (5, 'word');", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        MakeBoth(std::string(c.table) + c.first, std::string(c.table) + c.second);
        DatabaseComparison::Outcome outcome = CompareBoth();
        EXPECT_THAT(outcome.error, testing::IsEmpty());
        if (c.found != nullptr)
            EXPECT_THAT(outcome.differences, testing::Contains(testing::HasSubstr(c.found)));
        else
            EXPECT_THAT(outcome.differences, testing::IsEmpty());
    }
}

// The engine looks its statistics up by table and index.
TEST_F(DatabaseComparisonTest, ComparesSqliteStat1ByTableAndIndexNotByPosition) {
    const std::string tables = "CREATE TABLE a(x); CREATE TABLE b(y); ANALYZE;";
    MakeBoth(tables + "INSERT INTO sqlite_stat1 VALUES ('a', NULL, '1'), ('b', NULL, '2');",
             tables + "INSERT INTO sqlite_stat1 VALUES ('b', NULL, '2'), ('a', NULL, '1');");

    EXPECT_THAT(DatabaseComparison::Compare(m_first.u8string(), m_second.u8string()), testing::IsEmpty());
}

// A file that cannot be read is not a difference: the outcome names the
// file and the reason, and Compare still gives a line, so that no caller
// takes it for the same. A missing file is not created.
TEST_F(DatabaseComparisonTest, AFileThatCannotBeReadIsAnErrorNamingIt) {
    const fs::path text = m_folder.Path() / "text.db";
    std::ofstream(text) << "This is a text file, not a database.\n";
    Make(m_first, "CREATE TABLE t(a);");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(m_folder.Path() / "missing.db").u8string(), "there is no such file"},
        {text.u8string(), "file is not a database"},
        {m_folder.Path().u8string(), "it is a folder"},
        {"", "the name is empty"},
        // Names of no file here, which SQLite would take for a database of
        // its own and for a URI naming the good one.
        {":memory:", ""},
        {"file:" + m_first.u8string(), ""},
        // Not UTF-8: a Latin-1 e-acute.
        {(m_folder.Path() / "Donn").u8string() + "\xe9" + "es.db", ""},
    };
    for (const auto& c : cases) {
        for (bool second : {false, true}) {
            SCOPED_TRACE(c.path + (second ? " as the second" : " as the first"));
            const std::string good = m_first.u8string();
            DatabaseComparison::Outcome outcome =
                DatabaseComparison::CompareDatabases(second ? good : c.path, second ? c.path : good);
            EXPECT_THAT(outcome.error, testing::HasSubstr("\"" + c.path + "\": " + c.reason));
            EXPECT_THAT(outcome.differences, testing::IsEmpty());
            EXPECT_THAT(DatabaseComparison::Compare(second ? good : c.path, second ? c.path : good),
                        testing::ElementsAre(outcome.error));
            EXPECT_FALSE(fs::exists(m_folder.Path() / "missing.db"));
        }
    }
}

// A page that cannot be read, found halfway through a table.
TEST_F(DatabaseComparisonTest, AReadThatFailsHalfwayIsAnErrorNamingTheFile) {
    Make(m_first, "PRAGMA page_size = 4096; CREATE TABLE t(a); "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                  "INSERT INTO t SELECT randomblob(100) FROM n;");
    fs::copy_file(m_first, m_second);
    {
        // The table's root, the second page, overwritten with bytes that are no page.
        std::fstream file(m_second, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        file << std::string(4096, '\xff');
    }

    DatabaseComparison::Outcome outcome = CompareBoth();

    EXPECT_THAT(outcome.error, testing::HasSubstr("cannot read table \"t\" of \"" + m_second.u8string() + "\": "));
    EXPECT_THAT(outcome.differences, testing::IsEmpty());
}

// The sqlite3 shell's dump shares no code with the comparison: for each pair
// the comparison finds the two the same exactly when their dumps are equal.
TEST_F(DatabaseComparisonTest, FindsTheSameExactlyWhenTheShellsDumpsAreEqual) {
    const std::string base = "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'), (2.5, NULL); "
                             "CREATE INDEX t_a ON t(a); ANALYZE;";
    const struct {
        const char* name;
        std::string first;
        std::string second;
        bool same;
    } cases[] = {
        {"the same", base, base, true},
        {"a changed value", base, base + "UPDATE t SET a = 2.25 WHERE a = 2.5;", false},
        {"renumbered rowids", "CREATE TABLE r(v); INSERT INTO r(rowid, v) VALUES (3, 'a'), (7, 'b'), (9, 'c');",
         "CREATE TABLE r(v); INSERT INTO r(rowid, v) VALUES (1, 'a'), (2, 'b'), (3, 'c');", false},
        {"a changed sqlite_stat1 row", base, base + "UPDATE sqlite_stat1 SET stat = '10 1';", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeBoth(c.first, c.second);
        const std::optional<std::string> first = DBToolsTesting::ShellDump(m_first);
        const std::optional<std::string> second = DBToolsTesting::ShellDump(m_second);
        ASSERT_TRUE(first && second);

        EXPECT_EQ(*first == *second, c.same) << *first << "\n---\n" << *second;
        EXPECT_EQ(DatabaseComparison::Compare(m_first.u8string(), m_second.u8string()).empty(), c.same);
    }
}

} // namespace
