// EngineRealDataTest.cpp - round trips of databases that no one on this
// project wrote: proj.db of proj-data, and one made from iso-codes' JSON
// files with rows deleted, so that its rowids have gaps. Each reload is held
// against the original by the comparison and by the sqlite3 shell's own
// dump, rowids included.
#include "DatabaseComparison.h"
#include "EngineTestSupport.h"
#include "ShellDump.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

namespace {

using namespace Testing;
using testing::IsEmpty;

// Runs `sql` on `database` with the text of `json` bound to ?1.
void RunWithJson(const fs::path& database, const std::string& sql, const std::string& json) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.u8string().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    int prepared = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    std::string error = sqlite3_errmsg(db);
    if (prepared == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, json.c_str(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) != SQLITE_DONE)
            error = sqlite3_errmsg(db);
        else
            error.clear();
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    ASSERT_EQ(error, "") << sql;
}

class EngineRealData : public EngineTest {
protected:
    // Unloads the database in the scratch folder, reloads it as a person
    // would, and holds the result against it both ways.
    void ExpectRoundTrip() {
        Testing::Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));
        ASSERT_EQ(outcome.code, 0) << outcome.ExtendedError();
        const fs::path reloaded = m_folder.Path() / "reloaded.db";
        ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0);

        EXPECT_THAT(DatabaseComparison::Compare(DatabaseFile().u8string(), reloaded.u8string()), IsEmpty());
        std::optional<std::string> original = DBToolsTesting::ShellDump(DatabaseFile());
        std::optional<std::string> copy = DBToolsTesting::ShellDump(reloaded);
        ASSERT_TRUE(original.has_value() && copy.has_value());
        EXPECT_GT(original->size(), 1000u);
        EXPECT_TRUE(*original == *copy) << "the shell's dumps of the two differ";
    }
};

TEST_F(EngineRealData, TheProjectionsDatabaseOfProjData) {
    const fs::path proj = DebianFile("/usr/share/proj/proj.db");
    ASSERT_TRUE(fs::exists(proj)) << "scripts/install-deps installs proj-data";
    fs::copy_file(proj, DatabaseFile());

    ExpectRoundTrip();
}

TEST_F(EngineRealData, TheIsoCodesAfterDeletes) {
    const fs::path json = DebianFile("/usr/share/iso-codes/json");
    ASSERT_TRUE(fs::exists(json / "iso_3166-1.json")) << "scripts/install-deps installs iso-codes";
    // Tables of each kind: rowids that are no column, a text key beside the
    // rowid, an INTEGER PRIMARY KEY, and no rowid at all.
    MakeDatabase(DatabaseFile(),
                 "CREATE TABLE countries(alpha_2 TEXT, alpha_3 TEXT, numeric TEXT, name TEXT, official_name TEXT,"
                 " flag TEXT);"
                 "CREATE TABLE subdivisions(code TEXT PRIMARY KEY, name TEXT, type TEXT, parent TEXT);"
                 "CREATE TABLE currencies(numeric INTEGER PRIMARY KEY, alpha_3 TEXT UNIQUE, name TEXT);"
                 "CREATE TABLE languages(alpha_3 TEXT PRIMARY KEY, alpha_2 TEXT, name TEXT, scope TEXT, type TEXT)"
                 " WITHOUT ROWID;");
    const struct {
        const char* file;
        const char* sql;
    } loads[] = {
        {"iso_3166-1.json",
         "INSERT INTO countries SELECT value->>'alpha_2', value->>'alpha_3', value->>'numeric', value->>'name',"
         " value->>'official_name', value->>'flag' FROM json_each(?1, '$.\"3166-1\"')"},
        {"iso_3166-2.json", "INSERT INTO subdivisions SELECT value->>'code', value->>'name', value->>'type',"
                            " value->>'parent' FROM json_each(?1, '$.\"3166-2\"')"},
        {"iso_4217.json", "INSERT INTO currencies SELECT CAST(value->>'numeric' AS INTEGER), value->>'alpha_3',"
                          " value->>'name' FROM json_each(?1, '$.\"4217\"')"},
        {"iso_639-3.json", "INSERT INTO languages SELECT value->>'alpha_3', value->>'alpha_2', value->>'name',"
                           " value->>'scope', value->>'type' FROM json_each(?1, '$.\"639-3\"')"},
    };
    for (const auto& load : loads)
        RunWithJson(DatabaseFile(), load.sql, ReadFile(json / load.file));
    MakeDatabase(DatabaseFile(),
                 "DELETE FROM countries WHERE rowid % 7 = 0; DELETE FROM subdivisions WHERE rowid % 5 = 1;"
                 "DELETE FROM currencies WHERE numeric % 3 = 0; DELETE FROM languages WHERE alpha_3 LIKE '%q%';"
                 "CREATE INDEX subdivisions_by_parent ON subdivisions(parent, type);"
                 "CREATE VIEW countries_with_subdivisions AS SELECT c.name, count(*) AS n FROM countries c"
                 " JOIN subdivisions s ON substr(s.code, 1, 2) = c.alpha_2 GROUP BY c.name;"
                 "ANALYZE;");

    ExpectRoundTrip();
}

} // namespace
