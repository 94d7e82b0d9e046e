// IndexDigestTest.cpp - the digests that tell what an index holds: the same
// for the same entries in any order and for numbers the index finds equal,
// another for any other entries; none for entries out of the index's order
// or a unique key twice.
#include "IndexDigest.h"
#include "SqliteHandles.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using DBToolsEngine::EntryColumn;
using DBToolsEngine::EntryOrder;

// GoogleTest builds a new fixture for each test, so each starts with an empty in-memory database.
// The entries come straight from VALUES lists; no table or index has to exist.
class IndexDigestTest : public testing::Test {
protected:
    void SetUp() override {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // Handed to the member before the next assertion, which leaves SetUp when it fails, so
        // that the connection still has an owner then.
        m_db.reset(db);
        // SQL functions belong to one connection, so this has to run on m_db before a query names
        // dbtools_rows or dbtools_entries.
        ASSERT_EQ(DBToolsEngine::AddIndexDigests(db), SQLITE_OK);
    }

    // The one value that `sql` answers: its digest, or nothing for NULL.
    std::optional<sqlite3_int64> Digest(const std::string& sql) {
        const Sqlite::Statement statement = Sqlite::Prepare(m_db.get(), sql);
        EXPECT_TRUE(statement) << sqlite3_errmsg(m_db.get()) << ": " << sql;
        // An aggregate without GROUP BY answers one row even for no input, so anything but a row
        // here is an error. It is recorded as a failure, because the nothing returned below would
        // otherwise pass for a digest that is rightly missing.
        if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
            ADD_FAILURE() << sqlite3_errmsg(m_db.get()) << ": " << sql;
            return std::nullopt;
        }
        // Asked before the value is read: sqlite3_column_int64 turns NULL into 0, and 0 is a real
        // digest, that of no entries.
        if (sqlite3_column_type(statement.get(), 0) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_int64(statement.get(), 0);
    }

    // dbtools_rows over the two columns of the rows `values`, in their order.
    std::optional<sqlite3_int64> Rows(const std::string& values) {
        // SQLite names the columns of a VALUES list column1, column2 and so on. No order is
        // passed, as dbtools_rows takes the rows in any.
        return Digest("SELECT dbtools_rows(column1, column2) FROM (VALUES " + values + ")");
    }

    Sqlite::Connection m_db;
};

// A key column of a collation, and the rowid that ends every entry.
std::vector<EntryColumn> KeyAndRowid(const char* collation, bool descending) {
    // The last flag tells the key from the rowid. In a unique index (1, 1) and (1, 2) hold one key
    // twice although their rowids differ; in an index that is not unique the rowid settles the
    // order of equal keys.
    return {{collation, descending, true}, {"BINARY", false, false}};
}

TEST_F(IndexDigestTest, EntriesOutOfTheIndexsOrderOrAUniqueKeyTwiceHaveNoDigest) {
    const struct {
        const char* name;
        bool unique;
        // One for each value of an entry, the rowid last, so an index on two columns lists three.
        std::vector<EntryColumn> columns;
        const char* entries; // key, rowid
        // Whether a digest is expected; false also stands for a unique key that comes twice.
        bool inOrder;
    } cases[] = {
        {"keys ascending", false, KeyAndRowid("BINARY", false), "(1, 1), (2, 2)", true},
        {"keys descending where they ascend", false, KeyAndRowid("BINARY", false), "(2, 1), (1, 2)", false},
        {"keys descending where they descend", false, KeyAndRowid("BINARY", true), "(2, 1), (1, 2)", true},
        {"keys ascending where they descend", false, KeyAndRowid("BINARY", true), "(1, 1), (2, 2)", false},
        {"one key, rowids ascending", false, KeyAndRowid("BINARY", false), "(1, 1), (1, 2)", true},
        {"one key, rowids descending", false, KeyAndRowid("BINARY", false), "(1, 2), (1, 1)", false},
        {"one entry twice", false, KeyAndRowid("BINARY", false), "(1, 1), (1, 1)", false},
        {"a unique key twice", true, KeyAndRowid("BINARY", false), "(1, 1), (1, 2)", false},
        {"NULL twice in a unique key", true, KeyAndRowid("BINARY", false), "(NULL, 1), (NULL, 2)", true},
        {"types in their order", false, KeyAndRowid("BINARY", false),
         "(NULL, 1), (-5, 2), (0.5, 3), (1, 4), (1.5, 5), ('a', 6), (x'00', 7)", true},
        {"a blob before a text", false, KeyAndRowid("BINARY", false), "(x'00', 1), ('a', 2)", false},
        {"an integer and an equal real, one key", true, KeyAndRowid("BINARY", false), "(1, 1), (1.0, 2)", false},
        // 2^53 + 1 is above the real 2^53, which it rounds to as a real.
        {"a large integer before the real just below it", false, KeyAndRowid("BINARY", false),
         "(9007199254740993, 1), (9007199254740992.0, 2)", false},
        {"texts that BINARY orders", false, KeyAndRowid("BINARY", false), "('B', 1), ('a', 2)", true},
        {"the same under NOCASE", false, KeyAndRowid("NOCASE", false), "('B', 1), ('a', 2)", false},
        {"one key under NOCASE, unique", true, KeyAndRowid("nocase", false), "('a', 1), ('A', 2)", false},
        {"one key under RTRIM, unique", true, KeyAndRowid("RTRIM", false), "('a  ', 1), ('a', 2)", false},
        {"two keys under RTRIM, unique", true, KeyAndRowid("RTRIM", false), "('a', 1), ('a b', 2)", true},
        {"a shorter text first", false, KeyAndRowid("BINARY", false), "('ab', 1), ('abc', 2)", true},
        {"two columns, the second descending",
         false,
         {{"BINARY", false, true}, {"BINARY", true, true}, {"BINARY", false, false}},
         "(1, 9, 1), (1, 8, 2), (2, 9, 3)",
         true},
        {"two columns, the second ascending where it descends",
         false,
         {{"BINARY", false, true}, {"BINARY", true, true}, {"BINARY", false, false}},
         "(1, 8, 1), (1, 9, 2)",
         false},
    };
    // Each case feeds its entries in the order written. With a second column that descends, (1, 9,
    // 1), (1, 8, 2), (2, 9, 3) is in order: under key 1, 9 comes before 8, and key 2 starts the
    // second column afresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string order = EntryOrder(c.unique, c.columns);
        ASSERT_FALSE(order.empty());
        std::string columns;
        // Counts from 1, as SQLite does, and leads with the comma that follows the order argument:
        // three columns give ", column1, column2, column3".
        for (std::size_t i = 1; i <= c.columns.size(); ++i)
            columns += ", column" + std::to_string(i);

        const std::optional<sqlite3_int64> digest =
            Digest("SELECT dbtools_entries('" + order + "'" + columns + ") FROM (VALUES " + c.entries + ")");

        // Only whether there is a digest matters here; the next test compares the values.
        EXPECT_EQ(digest.has_value(), c.inOrder);
    }
}

TEST_F(IndexDigestTest, TheSameEntriesInAnyOrderHaveOneDigestAndOthersAnother) {
    // One entry for each of SQLite's storage classes: integer, real, text, blob and NULL.
    const char kEntries[] = "(1, 10), (2.5, 20), ('three', 30), (x'04', 40), (NULL, 50)";
    const struct {
        const char* name;
        const char* entries;
        bool same;
    } cases[] = {
        {"the same entries", kEntries, true},
        {"in another order", "(NULL, 50), ('three', 30), (1, 10), (x'04', 40), (2.5, 20)", true},
        {"an integer as a real", "(1.0, 10), (2.5, 20), ('three', 30), (x'04', 40), (NULL, 50)", true},
        {"one entry fewer", "(1, 10), (2.5, 20), ('three', 30), (x'04', 40)", false},
        {"one entry more", "(1, 10), (2.5, 20), ('three', 30), (x'04', 40), (NULL, 50), (NULL, 60)", false},
        {"one entry twice", "(1, 10), (2.5, 20), ('three', 30), (x'04', 40), (NULL, 50), (1, 10)", false},
        {"another rowid", "(1, 11), (2.5, 20), ('three', 30), (x'04', 40), (NULL, 50)", false},
        {"a text in another case", "(1, 10), (2.5, 20), ('Three', 30), (x'04', 40), (NULL, 50)", false},
        {"a blob of a text's bytes", "(1, 10), (2.5, 20), (CAST('three' AS BLOB), 30), (x'04', 40), (NULL, 50)", false},
        {"an empty text for NULL", "(1, 10), (2.5, 20), ('three', 30), (x'04', 40), ('', 50)", false},
        {"a real close to another", "(1, 10), (2.5000000000000004, 20), ('three', 30), (x'04', 40), (NULL, 50)", false},
        {"a key and a rowid that change places", "(10, 1), (2.5, 20), ('three', 30), (x'04', 40), (NULL, 50)", false},
    };
    const std::optional<sqlite3_int64> expected = Rows(kEntries);
    // Without a value here, a case that has no digest either would compare as equal.
    ASSERT_TRUE(expected.has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The near misses are small on purpose: 2.5000000000000004 is the next double above 2.5,
        // and (10, 1) holds the same two numbers as (1, 10).
        EXPECT_EQ(Rows(c.entries) == expected, c.same);
    }
    // The index's digest of the same entries in its order is the rows'.
    const std::string order = EntryOrder(false, KeyAndRowid("BINARY", false));
    // The entries are sorted here, NULL first, then numbers, text and blob, since dbtools_entries
    // answers NULL for any other order. kEntries has its NULL last, which dbtools_rows accepts.
    EXPECT_EQ(Digest("SELECT dbtools_entries('" + order +
                     "', column1, column2) FROM (VALUES (NULL, 50), (1, 10), (2.5, 20), ('three', 30), (x'04', 40))"),
              expected);
    // WHERE 0 drops the only row, and the aggregate still answers: 0 rather than NULL, so having
    // no entries differs from having no digest.
    EXPECT_EQ(Digest("SELECT dbtools_rows(column1) FROM (VALUES (1)) WHERE 0"), std::optional<sqlite3_int64>(0))
        << "no entries";
}

// Only BINARY, NOCASE and RTRIM order entries here; an index of another
// collation has no order, and SQLite's own check reads it.
TEST(IndexDigestOrderTest, AnotherCollationHasNoOrder) {
    // EntryOrder needs no database, hence a test without the fixture. A descending key has an
    // order too, as long as its collation is known.
    EXPECT_NE(EntryOrder(false, KeyAndRowid("RTRIM", true)), "");
    EXPECT_EQ(EntryOrder(false, KeyAndRowid("UNICODE", false)), "");
}

} // namespace
