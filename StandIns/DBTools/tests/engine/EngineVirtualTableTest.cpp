// EngineVirtualTableTest.cpp - virtual tables of SQLite's own modules through
// the unload and the sqlite3 shell's reload: R-trees of a GeoPackage's kind,
// whose triggers call functions the shell lacks, geopoly, and full-text
// indexes with their contents kept, kept elsewhere or not kept. Each reload
// is held against its original by the shell's own dump, rowids included,
// by SQLite's own checks of the index, and by queries through the index.
#include "EngineTestSupport.h"
#include "ShellDump.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <fstream>
#include <vector>

namespace {

using namespace Testing;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Testing::Outcome;

// A statement and what it answers on the reloaded database.
struct Check {
    const char* sql;
    const char* answer;
};

struct VirtualTableCase {
    const char* name;
    const char* module; // the test's SQLite needs it to make the database
    const char* sql;
    // SQLite's own checks of the reloaded file, each on a connection of its own.
    std::vector<Check> checks;
    // Queries through the index, which answer alike on both databases.
    std::vector<const char*> queries;
};

void PrintTo(const VirtualTableCase& c, std::ostream* out) {
    *out << c.name;
}

// The numbers from 1 to 5000, in a table that lives while the database is
// made, which the cases make their rows from: words that recur, so that the
// full-text indexes have terms in many rows, and extents that overlap.
constexpr char kNumbers[] = "CREATE TEMP TABLE n(i INTEGER PRIMARY KEY);"
                            "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 5000)"
                            " INSERT INTO n SELECT i FROM c;";

constexpr Check kIntegrity = {"PRAGMA integrity_check", "ok\n"};

const VirtualTableCase kCases[] = {
    {"AGeoPackageSpatialIndexWhoseTriggersCallFunctionsTheShellLacks",
     "rtree",
     // A GeoPackage's layout: the index is kept by triggers that call the
     // geometry functions of the program that wrote it. Rows, then triggers
     // and a view: a reload that ran a trigger, or compiled one, fails.
     "CREATE TABLE gpkg_contents(table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL,"
     " identifier TEXT UNIQUE, min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER);"
     "CREATE TABLE gpkg_geometry_columns(table_name TEXT NOT NULL, column_name TEXT NOT NULL,"
     " geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,"
     " CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name));"
     "CREATE TABLE roads(fid INTEGER PRIMARY KEY AUTOINCREMENT, geom BLOB, name TEXT);"
     "INSERT INTO gpkg_contents VALUES ('roads', 'features', 'roads', 0, 0, 110, 90, 4326);"
     "INSERT INTO gpkg_geometry_columns VALUES ('roads', 'geom', 'LINESTRING', 4326, 0, 0);"
     "CREATE VIRTUAL TABLE \"rtree_roads_geom\" USING rtree(id, minx, maxx, miny, maxy);"
     "INSERT INTO roads SELECT i, randomblob(40), 'road ' || i FROM n WHERE i <= 3000;"
     "INSERT INTO rtree_roads_geom SELECT fid, fid % 97, fid % 97 + fid % 13 + 0.5, fid % 89, fid % 89 + 1.25"
     " FROM roads;"
     "DELETE FROM roads WHERE fid % 10 = 0; DELETE FROM rtree_roads_geom WHERE id % 10 = 0;"
     "CREATE TRIGGER \"rtree_roads_geom_insert\" AFTER INSERT ON roads"
     " WHEN (new.geom NOT NULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN INSERT OR REPLACE INTO rtree_roads_geom"
     " VALUES (NEW.fid, ST_MinX(NEW.geom), ST_MaxX(NEW.geom), ST_MinY(NEW.geom), ST_MaxY(NEW.geom)); END;"
     "CREATE TRIGGER \"rtree_roads_geom_delete\" AFTER DELETE ON roads WHEN old.geom NOT NULL"
     " BEGIN DELETE FROM rtree_roads_geom WHERE id = OLD.fid; END;"
     "CREATE VIEW road_extents AS SELECT fid, ST_MinX(geom) AS min_x FROM roads;",
     {kIntegrity,
      {"SELECT rtreecheck('rtree_roads_geom')", "ok\n"},
      // The trigger is there, and calls a function that no one has.
      {"INSERT INTO roads(geom) VALUES (x'00')", "error: no such function: ST_IsEmpty"}},
     {"SELECT id FROM rtree_roads_geom WHERE minx >= 20 AND maxx <= 40 AND miny < 10 ORDER BY id",
      "SELECT count(*), sum(id) FROM rtree_roads_geom", "SELECT seq FROM sqlite_sequence"}},
    {"AnIntegerRtreeWithAuxiliaryColumns",
     "rtree_i32",
     "CREATE VIRTUAL TABLE boxes USING rtree_i32(id, x0, x1, y0, y1, +label, +weight);"
     "INSERT INTO boxes SELECT i * 3, i % 1000, i % 1000 + 7, i % 377, i % 377 + 2, 'box ' || i, i / 4.0"
     " FROM n WHERE i <= 2000;"
     "UPDATE boxes SET x1 = x1 + 100 WHERE id % 11 = 0;",
     {kIntegrity, {"SELECT rtreecheck('boxes')", "ok\n"}},
     {"SELECT id, label, weight FROM boxes WHERE x0 > 500 AND y1 < 300 ORDER BY id"}},
    {"AGeopolyTable",
     "geopoly",
     // rtreecheck() takes no geopoly table, even one just made: the queries
     // read the tree.
     "CREATE VIRTUAL TABLE shapes USING geopoly(label);"
     "INSERT INTO shapes(_shape, label) SELECT geopoly_regular(i % 50, i / 10 % 50, 1.5, 6), 'shape ' || i"
     " FROM n WHERE i <= 500;"
     "DELETE FROM shapes WHERE rowid % 9 = 0;",
     {kIntegrity},
     {"SELECT rowid, label FROM shapes WHERE geopoly_overlap(_shape, geopoly_regular(10, 10, 3, 4)) ORDER BY rowid",
      "SELECT rowid, geopoly_json(_shape) FROM shapes WHERE geopoly_within(_shape, geopoly_bbox(geopoly_regular(25,"
      " 25, 9, 4))) ORDER BY rowid"}},
    {"FullTextSearch5WithItsContentAndATableOfItsTerms",
     "fts5",
     // Small pages, and rows deleted and changed, give the index many
     // segments and leaves.
     "CREATE VIRTUAL TABLE notes USING fts5(title, body);"
     "INSERT INTO notes(notes, rank) VALUES ('pgsz', 128);"
     "INSERT INTO notes(rowid, title, body) SELECT i, 'title ' || (i % 31),"
     " 'w' || (i % 97) || ' alpha w' || (i % 13) || ' ' || printf('%x', i) FROM n WHERE i <= 5000;"
     "DELETE FROM notes WHERE rowid % 7 = 0; UPDATE notes SET body = body || ' gamma' WHERE rowid % 5 = 0;"
     "CREATE VIRTUAL TABLE notes_terms USING fts5vocab(notes, 'row');",
     {kIntegrity, {"INSERT INTO notes(notes) VALUES ('integrity-check')", ""}},
     {"SELECT rowid, highlight(notes, 1, '[', ']') FROM notes WHERE notes MATCH 'w17 AND gamma' ORDER BY rowid",
      "SELECT rowid FROM notes WHERE notes MATCH 'alpha AND w3*' ORDER BY rank, rowid LIMIT 40",
      "SELECT term, doc, cnt FROM notes_terms WHERE term LIKE 'w1%' ORDER BY term"}},
    {"FullTextSearch5OverAnExternalTable",
     "fts5",
     // The index is kept by triggers on the table that holds the text: run
     // during the reload, they would index every row twice.
     "CREATE TABLE docs(id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
     "CREATE VIRTUAL TABLE docs_index USING fts5(title, body, content='docs', content_rowid='id');"
     "CREATE TRIGGER docs_ai AFTER INSERT ON docs BEGIN"
     " INSERT INTO docs_index(rowid, title, body) VALUES (new.id, new.title, new.body); END;"
     "CREATE TRIGGER docs_ad AFTER DELETE ON docs BEGIN INSERT INTO docs_index(docs_index, rowid, title, body)"
     " VALUES ('delete', old.id, old.title, old.body); END;"
     "CREATE TRIGGER docs_au AFTER UPDATE ON docs BEGIN INSERT INTO docs_index(docs_index, rowid, title, body)"
     " VALUES ('delete', old.id, old.title, old.body);"
     " INSERT INTO docs_index(rowid, title, body) VALUES (new.id, new.title, new.body); END;"
     "INSERT INTO docs SELECT i, 'title ' || (i % 31), 'w' || (i % 97) || ' beta w' || (i % 11) FROM n WHERE i <= 3000;"
     "DELETE FROM docs WHERE id % 7 = 0; UPDATE docs SET body = body || ' gamma' WHERE id % 5 = 0;",
     {kIntegrity, {"INSERT INTO docs_index(docs_index) VALUES ('integrity-check')", ""}},
     {"SELECT d.id, d.title FROM docs_index JOIN docs AS d ON d.id = docs_index.rowid"
      " WHERE docs_index MATCH 'w7 AND gamma' ORDER BY d.id",
      "SELECT rowid FROM docs_index WHERE docs_index MATCH 'beta' ORDER BY rank, rowid LIMIT 25"}},
    {"FullTextSearch5WithoutContent",
     "fts5",
     "CREATE VIRTUAL TABLE tags USING fts5(tag, content='');"
     "INSERT INTO tags(rowid, tag) SELECT i * 2, 'w' || (i % 41) || ' w' || (i % 7) FROM n WHERE i <= 2000;",
     {kIntegrity, {"INSERT INTO tags(tags) VALUES ('integrity-check')", ""}},
     {"SELECT rowid FROM tags WHERE tags MATCH 'w5 w40' ORDER BY rowid"}},
    {"FullTextSearch4WithItsContentAndATableOfItsTerms",
     "fts4",
     "CREATE VIRTUAL TABLE letters USING fts4(subject, body, tokenize=porter);"
     "INSERT INTO letters(docid, subject, body) SELECT i, 'subject ' || (i % 17),"
     " 'running w' || (i % 53) || ' jumps w' || (i % 9) FROM n WHERE i <= 3000;"
     "DELETE FROM letters WHERE docid % 6 = 0;"
     "CREATE VIRTUAL TABLE letters_terms USING fts4aux(letters);",
     {kIntegrity, {"INSERT INTO letters(letters) VALUES ('integrity-check')", ""}},
     {"SELECT docid, snippet(letters), offsets(letters) FROM letters WHERE letters MATCH 'run w5*' ORDER BY docid",
      "SELECT term, col, documents, occurrences FROM letters_terms WHERE term LIKE 'w1%' ORDER BY term, col"}},
    {"FullTextSearch4WithoutContent",
     "fts4",
     // SQLite cannot check an index without its content: the queries do.
     "CREATE VIRTUAL TABLE words USING fts4(content=\"\", body);"
     "INSERT INTO words(docid, body) SELECT i, 'w' || (i % 59) || ' w' || (i % 8) FROM n WHERE i <= 2000;",
     {kIntegrity},
     {"SELECT docid, hex(matchinfo(words)) FROM words WHERE words MATCH 'w3 OR w7' ORDER BY docid",
      "SELECT count(*) FROM words WHERE words MATCH 'w1*'"}},
    {"FullTextSearch4OverAnExternalTable",
     "fts4",
     "CREATE TABLE mail(id INTEGER PRIMARY KEY, subject TEXT, body TEXT);"
     "CREATE VIRTUAL TABLE mail_index USING fts4(content=\"mail\", subject, body);"
     "INSERT INTO mail SELECT i, 'subject ' || (i % 23), 'w' || (i % 61) || ' delta' FROM n WHERE i <= 2000;"
     "INSERT INTO mail_index(mail_index) VALUES ('rebuild');",
     {kIntegrity, {"INSERT INTO mail_index(mail_index) VALUES ('integrity-check')", ""}},
     {"SELECT docid, subject FROM mail_index WHERE mail_index MATCH 'w13' ORDER BY docid"}},
    {"FullTextSearch3AndATokenizer",
     "fts3",
     "CREATE VIRTUAL TABLE old_notes USING fts3(body);"
     "INSERT INTO old_notes(docid, body) SELECT i, 'w' || (i % 29) || ' epsilon' FROM n WHERE i <= 1000;"
     "CREATE VIRTUAL TABLE tokens USING fts3tokenize('porter');",
     {kIntegrity, {"INSERT INTO old_notes(old_notes) VALUES ('integrity-check')", ""}},
     {"SELECT docid FROM old_notes WHERE old_notes MATCH 'w28' ORDER BY docid",
      "SELECT token, start, \"end\" FROM tokens WHERE input = 'Running dogs, jumping'"}},
    {"AVirtualTableAlone",
     "dbstat",
     // Its row of the schema is all that the reload makes.
     "CREATE VIRTUAL TABLE pages USING dbstat;",
     {kIntegrity},
     {"SELECT name, pageno FROM pages WHERE name = 'sqlite_schema'"}},
};

// Whether this build's SQLite has the module `name`.
bool HasModule(const std::string& name) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_module_list WHERE name = ?1", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

// The fields of a database's header that say how its schema and texts are
// written: the schema format (offset 44) and the text encoding (offset 56).
std::string SchemaHeader(const fs::path& database) {
    const std::string header = ReadFile(database).substr(0, 100);
    return header.size() < 100 ? "short" : header.substr(44, 4) + header.substr(56, 4);
}

class EngineVirtualTable : public EngineTest, public testing::WithParamInterface<VirtualTableCase> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!HasModule(GetParam().module))
            GTEST_SKIP() << "this build's SQLite has no module \"" << GetParam().module
                         << "\" to make the database with (Debian's has no geopoly)";
        MakeDatabase(DatabaseFile(), kNumbers + std::string(GetParam().sql));
    }

    // Unloads, reloads with the shell and holds the result against the
    // original in every way the case names.
    void ExpectCarried() {
        Outcome outcome = Unload(ArgumentsFor(DatabaseFile()));
        ASSERT_EQ(outcome.code, 0) << outcome.ExtendedError();
        const fs::path reloaded = m_folder.Path() / "reloaded.db";
        ASSERT_EQ(ReloadWithShell(ReloadScript(), reloaded), 0) << ReadFile(ReloadScript());

        std::optional<std::string> original = DBToolsTesting::ShellDump(DatabaseFile());
        std::optional<std::string> copy = DBToolsTesting::ShellDump(reloaded);
        ASSERT_TRUE(original.has_value() && copy.has_value());
        EXPECT_THAT(*original, HasSubstr("CREATE VIRTUAL TABLE"));
        EXPECT_TRUE(*original == *copy) << "the shell's dumps of the two differ";
        EXPECT_EQ(SchemaHeader(reloaded), SchemaHeader(DatabaseFile()));
        // Each on a connection that opens the reloaded file anew.
        for (const Check& check : GetParam().checks)
            EXPECT_EQ(Query(reloaded, check.sql, /*writable=*/true), check.answer) << check.sql;
        for (const char* query : GetParam().queries) {
            const std::string answer = Query(DatabaseFile(), query);
            EXPECT_THAT(answer, Not(IsEmpty())) << query;
            EXPECT_THAT(answer, Not(HasSubstr("error: "))) << query;
            EXPECT_EQ(Query(reloaded, query), answer) << query;
        }
    }
};

TEST_P(EngineVirtualTable, TheShellReloadsTheIndexAsItWas) {
    ExpectCarried();
}

// The shadow tables' long blobs go in INSERTs of their own.
TEST_P(EngineVirtualTable, TheShellReloadsTheIndexAsItWasWhenEachInsertHoldsFewRows) {
    DBToolsScript::SetEngineInsertCaps(3, 400);

    ExpectCarried();
}

INSTANTIATE_TEST_SUITE_P(Databases, EngineVirtualTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<VirtualTableCase>& info) { return info.param.name; });

using EngineVirtualTableReload = EngineTest;

// A reload that stops in a shadow table's rows keeps nothing: not the
// virtual tables' rows of the schema, which went in before.
TEST_F(EngineVirtualTableReload, AReloadThatFailsInAShadowTableKeepsNoVirtualTable) {
    MakeDatabase(DatabaseFile(),
                 kNumbers + std::string("CREATE VIRTUAL TABLE notes USING fts5(body);"
                                        "CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1);"
                                        "INSERT INTO notes(rowid, body) SELECT i, 'w' || i FROM n WHERE i <= 600;"
                                        "INSERT INTO boxes SELECT rowid, rowid, rowid + 1 FROM notes;"));
    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);
    const std::vector<std::string> dataFiles = FileNames(UnloadDirectory());
    fs::path shadow;
    for (const std::string& name : dataFiles)
        if (ReadFile(UnloadDirectory() / name).find("INSERT INTO \"boxes_node\"") != std::string::npos)
            shadow = UnloadDirectory() / name;
    ASSERT_FALSE(shadow.empty()) << "no data file holds the rows of boxes_node";
    std::string rows = ReadFile(shadow);
    std::ofstream(shadow, std::ios::binary) << rows.substr(0, rows.find("X'") + 2) << "nonsense');\n";
    const fs::path reloaded = m_folder.Path() / "reloaded.db";

    EXPECT_NE(ReloadWithShell(ReloadScript(), reloaded), 0);

    EXPECT_EQ(CountSchemaObjects(reloaded), 0) << Query(reloaded, "SELECT name FROM sqlite_schema");
}

// The modules and functions of Debian's SQLite are in the SQLite that the
// engine and the tests link and in the shell that reloads, on both builds:
// a database reloads, and answers, alike. FTS3's query syntax is the one
// with parentheses and NOT.
TEST_F(EngineVirtualTableReload, TheShellAndTheEnginesSQLiteHaveDebiansModules) {
    const std::string words = "CREATE VIRTUAL TABLE words USING fts4(x);"
                              "INSERT INTO words VALUES ('alpha'), ('beta'), ('alpha gamma');";
    const std::string found =
        "SELECT (SELECT group_concat(name, ' ') FROM (SELECT name FROM pragma_module_list WHERE name IN ('rtree',"
        " 'rtree_i32', 'fts3', 'fts4', 'fts4aux', 'fts3tokenize', 'fts5', 'fts5vocab', 'dbstat', 'json_each',"
        " 'json_tree') ORDER BY name)), printf('%.3f', sin(1) + pi()), json_extract('{\"a\":[1,2]}', '$.a[1]'),"
        " (SELECT group_concat(rowid) FROM words WHERE words MATCH '(alpha OR beta) NOT gamma')";
    const std::string answer =
        "dbstat fts3 fts3tokenize fts4 fts4aux fts5 fts5vocab json_each json_tree rtree rtree_i32|3.983|2|1,2\n";
    const fs::path library = m_folder.Path() / "library.db";
    MakeDatabase(library, words);
    EXPECT_EQ(Query(library, found), answer) << "the SQLite that the engine links";

    const fs::path script = m_folder.Path() / "modules.sql";
    std::ofstream(script, std::ios::binary) << words << "CREATE TABLE found AS " << found << ";\n";
    const fs::path shell = m_folder.Path() / "shell.db";
    ASSERT_EQ(ReloadWithShell(script, shell), 0);
    EXPECT_EQ(Query(shell, "SELECT * FROM found"), answer) << "the sqlite3 shell";
}

} // namespace
