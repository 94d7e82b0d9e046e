// EngineTest.cpp - the engine's reading of connection strings, and the
// comparison that the round-trip tests trust to find any difference.
#include "DatabaseComparison.h"
#include "SqlText.h"
#include "ToolsConnectionString.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

    static std::uint64_t Bits(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    // Finite reals of every exponent, from their bits.
    static std::vector<double> Samples() {
        std::vector<double> samples = {0.1, 1.0 / 3, 1.0, 5e-324, 2.2250738585072009e-308, 1.7976931348623157e308,
                                       123456789.123456789, 9007199254740993.0, 0.30000000000000004};
        std::uint64_t state = 0x9E3779B97F4A7C15u;
        while (samples.size() < 5000) {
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

TEST_F(RealTextTest, TheExactProductIsExactForEveryExponent) {
    for (double value : Samples()) {
        const std::string sql = DBToolsEngine::ExactProduct(value);
        ASSERT_EQ(Evaluate(sql), Bits(value)) << sql;
    }
}

// Two databases made from the same SQL, the second with a change.
class DatabaseComparisonTest : public testing::Test {
protected:
    DatabaseComparisonTest() : m_first(Scratch("first")), m_second(Scratch("second")) {}
    ~DatabaseComparisonTest() override {
        fs::remove(m_first);
        fs::remove(m_second);
    }

    static fs::path Scratch(const char* name) {
        fs::path path = fs::temp_directory_path() / (std::string("karvel-comparison-") + name + ".db");
        fs::remove(path);
        return path;
    }

    static void Make(const fs::path& path, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
        int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(result, SQLITE_OK) << sql;
    }

    std::vector<std::string> CompareWith(const std::string& change) {
        const std::string base = "CREATE TABLE t(a, b REAL); INSERT INTO t VALUES (1, 0.5), ('x', NULL), (X'00', 2.0);";
        Make(m_first, base);
        Make(m_second, base + change);
        return DatabaseComparison::Compare(m_first.string(), m_second.string());
    }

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        fs::remove(m_first);
        fs::remove(m_second);
        EXPECT_THAT(CompareWith(c.change), testing::Contains(testing::HasSubstr(c.found)));
    }
}

} // namespace
