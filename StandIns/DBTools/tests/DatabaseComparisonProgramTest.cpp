// DatabaseComparisonProgramTest.cpp - dbcompare from the outside: its exit
// status tells the same, a difference and a file it cannot read apart, and
// it opens any file name the system can spell.
#include "DbcompareProgram.h"
#include "ScratchFolder.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::IsEmpty;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What dbcompare answered: its exit status and what it wrote on standard error.
struct Answer {
    int exit;
    std::string errors;
};

// A scratch folder with databases to compare: two the same, one that
// differs and a file that is not a database, and the two first again in a
// folder whose name is not ASCII.
class DbcompareProgram : public testing::Test {
protected:
    DbcompareProgram() : m_folder("karvel-dbcompare") {
        fs::create_directories(m_folder.Path() / fs::u8path(u8"Donn\u00e9es"));
    }

    void SetUp() override {
        const std::string sql = "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'one'), (2, 'two');";
        for (const char* name : {"first.db", "copy.db", u8"Donn\u00e9es/first.db", u8"Donn\u00e9es/copy.db"})
            Make(name, sql);
        for (const char* name : {"changed.db", u8"Donn\u00e9es/changed.db"})
            Make(name, sql + "UPDATE t SET b = 'deux' WHERE a = 2;");
        std::ofstream(m_folder.Path() / "text.db") << "This is a text file, not a database.\n";
    }

    fs::path InFolder(const std::string& name) const { return m_folder.Path() / fs::u8path(name); }

    void Make(const std::string& name, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(InFolder(name).u8string().c_str(), &db), SQLITE_OK);
        int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(result, SQLITE_OK) << sql;
    }

    // Runs dbcompare on the named files of the folder, through the system's
    // shell as a person would.
    Answer Dbcompare(const std::vector<std::string>& names) const {
        const fs::path errors = m_folder.Path() / "errors.txt";
        std::vector<fs::path> files;
        for (const std::string& name : names)
            files.push_back(InFolder(name));
        const int exit = RunDbcompare(files, errors);
        return {exit, ReadFile(errors)};
    }

    Testing::ScratchFolder m_folder;
};

TEST_F(DbcompareProgram, ItsExitStatusTellsTheSameADifferenceAndAnErrorApart) {
    const struct {
        std::vector<std::string> names;
        int exit;
        const char* errors;
    } cases[] = {
        {{"first.db", "copy.db"}, 0, ""},
        {{"first.db", "changed.db"}, 1, ""},
        {{"first.db", "missing.db"}, 2, "missing.db\": there is no such file"},
        {{"missing.db", "first.db"}, 2, "missing.db\": there is no such file"},
        {{"first.db", "text.db"}, 2, "text.db\": file is not a database"},
        {{"text.db", "first.db"}, 2, "text.db\": file is not a database"},
        {{}, 2, "usage: dbcompare FIRST.db SECOND.db"},
        {{"first.db"}, 2, "usage: dbcompare FIRST.db SECOND.db"},
        {{"first.db", "copy.db", "copy.db"}, 2, "usage: dbcompare FIRST.db SECOND.db"},
        // The system's code page cannot hold every name, and SQLite takes
        // none in it.
        {{u8"Donn\u00e9es/first.db", u8"Donn\u00e9es/copy.db"}, 0, ""},
        {{u8"Donn\u00e9es/first.db", u8"Donn\u00e9es/changed.db"}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.names));
        Answer answer = Dbcompare(c.names);
        EXPECT_EQ(answer.exit, c.exit) << answer.errors;
        if (*c.errors == '\0')
            EXPECT_THAT(answer.errors, IsEmpty());
        else
            EXPECT_THAT(answer.errors, HasSubstr(c.errors));
        EXPECT_FALSE(fs::exists(m_folder.Path() / "missing.db"));
    }
}

} // namespace
