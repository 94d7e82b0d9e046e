// EngineRealDataTest.cpp - round trips of databases that no one on this
// project wrote: proj.db of proj-data, GeoPackages with their spatial
// indexes and SpatiaLite files from Debian's packages, and one made from
// iso-codes' JSON files with rows deleted, so that its rowids have gaps,
// and full-text indexes of its names. Each reload is held against the
// original by the comparison and by the sqlite3 shell's own dump, rowids
// included, and its indexes by SQLite's own checks.
#include "DatabaseComparison.h"
#include "EngineTestSupport.h"
#include "ShellDump.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <sstream>

namespace {

using namespace Testing;
using testing::IsEmpty;
using testing::Not;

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

    // The database of the test made from iso-codes' JSON files.
    void MakeIsoCodesDatabase() {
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
    }
};

TEST_F(EngineRealData, TheProjectionsDatabaseOfProjData) {
    const fs::path proj = DebianFile("/usr/share/proj/proj.db");
    ASSERT_TRUE(fs::exists(proj)) << "scripts/install-deps installs proj-data";
    fs::copy_file(proj, DatabaseFile());

    ExpectRoundTrip();
}

// A database file that a Debian package ships, and the package.
struct DebianDatabase {
    const char* name;
    const char* path;
    const char* package;
};

void PrintTo(const DebianDatabase& database, std::ostream* out) {
    *out << database.path;
}

// GeoPackages, each with an R-tree for each of its layers and triggers that
// call the geometry functions of the program that wrote it, and a
// SpatiaLite file whose triggers call SpatiaLite's.
const DebianDatabase kDebianDatabases[] = {
    {"NorthCarolinaGeoPackage", "/usr/lib/R/site-library/sf/gpkg/nc.gpkg", "r-cran-sf"},
    {"BroadStreetPumpGeoPackage", "/usr/lib/R/site-library/sf/gpkg/b_pump.gpkg", "r-cran-sf"},
    {"BuildingsGeoPackage", "/usr/lib/R/site-library/sf/gpkg/buildings.gpkg", "r-cran-sf"},
    {"StatesGeoPackage", "/usr/lib/R/site-library/sf/gpkg/tl.gpkg", "r-cran-sf"},
    {"SpatiaLiteTowns", "/usr/lib/R/site-library/sf/sqlite/test3.sqlite", "r-cran-sf"},
    {"WorldGeoPackage", "/usr/lib/R/site-library/spData/shapes/world.gpkg", "r-cran-spdata"},
    {"NewYorkGeoPackage", "/usr/lib/R/site-library/spData/shapes/NY8_bna_utm18.gpkg", "r-cran-spdata"},
    {"WorldMapGeoPackage", "/usr/share/qgis/resources/data/world_map.gpkg", "qgis-common"},
};

class EngineDebianDatabase : public EngineRealData, public testing::WithParamInterface<DebianDatabase> {};

// Every R-tree answers a search over half its extent alike on both, and
// passes SQLite's check of it.
TEST_P(EngineDebianDatabase, ReloadsAsTheShellsDumpHasItWithItsSpatialIndexes) {
    const fs::path file = DebianFile(GetParam().path);
    if (!fs::exists(file))
        GTEST_SKIP() << GetParam().path << " is not here: scripts/install-deps installs " << GetParam().package;
    fs::copy_file(file, DatabaseFile());

    ExpectRoundTrip();

    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    EXPECT_EQ(Query(reloaded, "PRAGMA integrity_check"), "ok\n");
    std::istringstream indexes(Query(DatabaseFile(), "SELECT name FROM sqlite_schema WHERE type = 'table' AND"
                                                     " sql LIKE 'CREATE VIRTUAL TABLE % USING rtree(%'"));
    for (std::string index; std::getline(indexes, index);) {
        SCOPED_TRACE(index);
        const std::string name = "\"" + index + "\"";
        EXPECT_EQ(Query(reloaded, "SELECT rtreecheck('" + index + "')"), "ok\n");
        const std::string search = "SELECT id FROM " + name +
                                   " WHERE minx <= (SELECT (min(minx) + max(maxx)) / 2"
                                   " FROM " +
                                   name + ") ORDER BY id";
        const std::string found = Query(DatabaseFile(), search);
        EXPECT_THAT(found, Not(IsEmpty()));
        EXPECT_EQ(Query(reloaded, search), found);
    }
}

INSTANTIATE_TEST_SUITE_P(Debian, EngineDebianDatabase, testing::ValuesIn(kDebianDatabases),
                         [](const testing::TestParamInfo<DebianDatabase>& info) { return info.param.name; });

TEST_F(EngineRealData, TheIsoCodesAfterDeletes) {
    MakeIsoCodesDatabase();
    ASSERT_FALSE(HasFatalFailure());
    MakeDatabase(DatabaseFile(),
                 "DELETE FROM countries WHERE rowid % 7 = 0; DELETE FROM subdivisions WHERE rowid % 5 = 1;"
                 "DELETE FROM currencies WHERE numeric % 3 = 0; DELETE FROM languages WHERE alpha_3 LIKE '%q%';"
                 "CREATE INDEX subdivisions_by_parent ON subdivisions(parent, type);"
                 "CREATE VIEW countries_with_subdivisions AS SELECT c.name, count(*) AS n FROM countries c"
                 " JOIN subdivisions s ON substr(s.code, 1, 2) = c.alpha_2 GROUP BY c.name;"
                 "ANALYZE;");

    ExpectRoundTrip();
}

// Full-text indexes of names in many scripts, with diacritics folded and
// words stemmed, after deletes and changes: the indexes of the reload pass
// SQLite's checks and find what the original finds.
TEST_F(EngineRealData, FullTextIndexesOfTheIsoCodes) {
    MakeIsoCodesDatabase();
    ASSERT_FALSE(HasFatalFailure());
    MakeDatabase(DatabaseFile(),
                 "CREATE VIRTUAL TABLE subdivision_names USING fts5(name, type, code UNINDEXED,"
                 " tokenize = 'unicode61 remove_diacritics 2');"
                 "INSERT INTO subdivision_names SELECT name, type, code FROM subdivisions;"
                 "CREATE VIRTUAL TABLE country_names USING fts5(name, official_name, content='countries');"
                 "INSERT INTO country_names(country_names) VALUES ('rebuild');"
                 "CREATE VIRTUAL TABLE language_names USING fts4(name, scope, tokenize=porter);"
                 "INSERT INTO language_names(docid, name, scope) SELECT rowid, name, scope"
                 " FROM (SELECT row_number() OVER (ORDER BY alpha_3) AS rowid, name, scope FROM languages);"
                 "DELETE FROM subdivision_names WHERE rowid % 9 = 0;"
                 "UPDATE subdivision_names SET type = type || ' (changed)' WHERE rowid % 13 = 0;"
                 "DELETE FROM language_names WHERE docid % 11 = 0;");

    ExpectRoundTrip();

    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    for (const char* table : {"subdivision_names", "country_names", "language_names"})
        EXPECT_EQ(Query(reloaded, std::string("INSERT INTO ") + table + "(" + table + ") VALUES ('integrity-check')",
                        /*writable=*/true),
                  "")
            << table;
    for (const char* search : {
             "SELECT code, name FROM subdivision_names WHERE subdivision_names MATCH 'sao OR zurich' ORDER BY code",
             "SELECT code FROM subdivision_names WHERE subdivision_names MATCH 'type:changed' ORDER BY rank, code",
             "SELECT rowid, name FROM country_names WHERE country_names MATCH 'republic' ORDER BY rowid",
             "SELECT docid, snippet(language_names) FROM language_names WHERE language_names MATCH 'languages'"
             " ORDER BY docid",
         }) {
        const std::string found = Query(DatabaseFile(), search);
        EXPECT_THAT(found, Not(IsEmpty())) << search;
        EXPECT_EQ(Query(reloaded, search), found) << search;
    }
}

} // namespace
