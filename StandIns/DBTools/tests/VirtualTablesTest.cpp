// VirtualTablesTest.cpp - the reading of a virtual table's declaration, and
// which modules a reload script carries.
#include "VirtualTables.h"

#include <gmock/gmock.h>

namespace {

using DBToolsEngine::ReadDeclaration;
using DBToolsEngine::VirtualTableDeclaration;
using DBToolsEngine::WhyNotCarried;
using testing::HasSubstr;

// SQLite keeps the declaration from the table's name on as it was written.
TEST(VirtualTablesTest, ReadsTheModuleAndArgumentsOfADeclarationAsSQLiteKeepsIt) {
    // The word USING counts only as a bare keyword: inside quotes, brackets or a comment it is
    // part of something else, as in the table named 'using'. In the same way the parentheses in
    // tokenchars '()' do not end the argument list, because they stand inside a quoted string. An
    // unclosed quote or parenthesis, or a word after the module that opens no list, gives no
    // declaration.
    const struct {
        const char* sql;
        // The name comes without its quotes but in the case it was written in, so "FTS5" reads as
        // FTS5.
        const char* module; // nullptr: no declaration read
        // The text between the outer parentheses, without the spaces at its ends: ( x ) gives x,
        // while quotes inside it stay. No list and an empty list both give an empty string.
        const char* arguments;
    } cases[] = {
        {"CREATE VIRTUAL TABLE t USING fts5(a, b)", "fts5", "a, b"},
        {"CREATE VIRTUAL TABLE \"rtree_nc.gpkg_geom\" USING rtree(id, minx, maxx, miny, maxy)", "rtree",
         "id, minx, maxx, miny, maxy"},
        {"CREATE VIRTUAL TABLE \"a \"\"using\"\" b\" USING fts4(x)", "fts4", "x"},
        {"CREATE VIRTUAL TABLE 'using' USING \"FTS5\" ( x )", "FTS5", "x"},
        {"CREATE VIRTUAL TABLE [USING x] USING `rtree_i32`(id, a, b)", "rtree_i32", "id, a, b"},
        {"CREATE VIRTUAL TABLE t /* using csv */ USING -- comment\n dbstat", "dbstat", ""},
        {"CREATE VIRTUAL TABLE t USING dbstat('aux')", "dbstat", "'aux'"},
        {"CREATE VIRTUAL TABLE t USING fts5(x, tokenize = \"unicode61 tokenchars '()'\")", "fts5",
         "x, tokenize = \"unicode61 tokenchars '()'\""},
        {"CREATE VIRTUAL TABLE t USING fts4(content=\"\", b)", "fts4", "content=\"\", b"},
        {"CREATE VIRTUAL TABLE t USING VirtualSpatialIndex()", "VirtualSpatialIndex", ""},
        {"CREATE VIRTUAL TABLE tü USING modül(ä)", "modül", "ä"},
        {"CREATE TABLE t(a)", nullptr, nullptr},
        {"CREATE VIRTUAL TABLE t", nullptr, nullptr},
        {"CREATE VIRTUAL TABLE t USINGfts5(a)", nullptr, nullptr},
        {"CREATE VIRTUAL TABLE \"t USING fts5(a)", nullptr, nullptr},
        {"CREATE VIRTUAL TABLE t USING fts5(a", nullptr, nullptr},
        {"CREATE VIRTUAL TABLE t USING fts5 x", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        std::optional<VirtualTableDeclaration> declaration = ReadDeclaration(c.sql);
        if (c.module == nullptr) {
            // GoogleTest evaluates the streamed part only when the expectation fails, so the empty
            // optional is not dereferenced when the case passes.
            EXPECT_FALSE(declaration.has_value()) << declaration->module;
            continue;
        }
        // An assertion, since the lines after it dereference the optional; a failure here ends the
        // test and skips the remaining cases.
        ASSERT_TRUE(declaration.has_value());
        EXPECT_EQ(declaration->module, c.module);
        EXPECT_EQ(declaration->arguments, c.arguments);
    }
}

// Every module of SQLite's own and of the shell that a file can hold a table
// of, in any case: carried, or refused with the reason.
TEST(VirtualTablesTest, CarriesTheModulesWhoseRowsLiveInTheFile) {
    // For dbstat the argument decides: no argument, main or "MAIN" is carried, while aux and temp
    // name another database and are refused. The module's name must match whole, so rtree2 does
    // not pass as rtree. A declaration that cannot be read is refused as well, rather than carried
    // unchecked.
    const struct {
        const char* sql;
        // A part of the message that tells this reason from the others, not the whole text.
        const char* refusal; // nullptr: carried
    } cases[] = {
        {"CREATE VIRTUAL TABLE t USING rtree(id, a, b)", nullptr},
        {"CREATE VIRTUAL TABLE t USING RTREE_I32(id, a, b)", nullptr},
        {"CREATE VIRTUAL TABLE t USING geopoly(a)", nullptr},
        {"CREATE VIRTUAL TABLE t USING fts3(a)", nullptr},
        {"CREATE VIRTUAL TABLE t USING Fts4(a, content='c')", nullptr},
        {"CREATE VIRTUAL TABLE t USING fts5(a, content='')", nullptr},
        {"CREATE VIRTUAL TABLE t USING fts4aux(f)", nullptr},
        {"CREATE VIRTUAL TABLE t USING fts5vocab(f, 'instance')", nullptr},
        {"CREATE VIRTUAL TABLE t USING fts3tokenize('porter')", nullptr},
        {"CREATE VIRTUAL TABLE t USING dbstat", nullptr},
        {"CREATE VIRTUAL TABLE t USING dbstat(main)", nullptr},
        {"CREATE VIRTUAL TABLE t USING dbstat( \"MAIN\" )", nullptr},
        {"CREATE VIRTUAL TABLE t USING sqlite_dbpage", nullptr},
        {"CREATE VIRTUAL TABLE t USING dbstat(aux)", "the pages of the database \"aux\""},
        {"CREATE VIRTUAL TABLE t USING dbstat('temp')", "the pages of the database \"temp\""},
        {"CREATE VIRTUAL TABLE t USING zipfile('a.zip')", "entries of a ZIP archive outside the database file"},
        {"CREATE VIRTUAL TABLE t USING csv(filename='a.csv')", "module \"csv\", which is not one of SQLite's own"},
        {"CREATE VIRTUAL TABLE t USING unionvtab(\"SELECT 'a.db', 't', 1, 9\")", "not one of SQLite's own"},
        {"CREATE VIRTUAL TABLE t USING rtree2(id, a, b)", "not one of SQLite's own"},
        {"CREATE VIRTUAL TABLE t USING fts5 x", "whose declaration the unload cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // The table's name is passed beside its declaration, so a refusal can name the table even
        // when the declaration cannot be read, as with fts5 x.
        std::optional<std::string> refusal = WhyNotCarried("t", c.sql);
        if (c.refusal == nullptr) {
            EXPECT_FALSE(refusal.has_value()) << *refusal;
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_THAT(*refusal, HasSubstr(c.refusal));
        // The opening is the same whatever the reason, so it is checked here once for every
        // refused case.
        EXPECT_THAT(*refusal, testing::StartsWith("The table \"t\" is a virtual table "));
    }
}

} // namespace
