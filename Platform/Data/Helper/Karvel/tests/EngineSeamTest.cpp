// EngineSeamTest.cpp - what crosses the seam between the library and the
// tools on real databases, in each ABI the library is built in: the host's
// paths in the system's code page, the log name that the rename gave, and the
// tools' message as the library keeps it, shortened but never cut through
// the password. The engine's own rules are tested beside the engine.
#include "DatabaseComparison.h"
#include "EngineTestSupport.h"
#include "Karvel.h"

#include <gmock/gmock.h>

#include <string>

namespace {

using namespace Testing;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

using EngineSeam = EngineTest;

TEST_F(EngineSeam, NamesTheTransactionLogThatTheRenameGaveTheDatabase) {
    MakeDatabase(DatabaseFile(), "CREATE TABLE a(x);");
    ASSERT_EQ(Karvel::RenamePreSA10TransactionLog(WindowsForm(DatabaseFile()).c_str()).GetCode(), 0);

    ASSERT_EQ(Unload(ArgumentsFor(DatabaseFile())).code, 0);

    EXPECT_THAT(ReadFile(ReloadScript()), HasSubstr("\n-- Transaction log: old.db.TLG\n"));
}

// The host's paths are in the system's code page, which is not SQLite's, and
// the reload script names its data files in it.
TEST_F(EngineSeam, WorksInFoldersWhoseNamesAreNotAscii) {
    const fs::path folder = m_folder.Path() / fs::u8path(u8"Donn\u00e9es");
    fs::create_directories(folder / "reload");
    const fs::path database = folder / "old.db";
    MakeDatabase(database, "CREATE TABLE a(x); INSERT INTO a VALUES (1);");
    Testing::UnloadArguments arguments = ArgumentsFor(database);
    arguments.reloadDirectory = WindowsForm(folder / "reload");
    arguments.unloadDirectory = WindowsForm(folder / "unload");

    ASSERT_EQ(Unload(arguments).code, 0);

    const fs::path reloaded = m_folder.Path() / "reloaded.db";
    ASSERT_EQ(ReloadWithShell(folder / "reload" / "reload.sql", reloaded), 0);
    EXPECT_THAT(DatabaseComparison::Compare(database.u8string(), reloaded.u8string()), IsEmpty());
}

// A path too long for the message the library keeps gives way in its middle:
// the reason, the advice and the file's name all arrive.
TEST_F(EngineSeam, AMessageWithALongPathKeepsItsReason) {
    fs::path missing = m_folder.Path();
    for (int i = 0; i < 12; ++i)
        missing /= std::string(120, static_cast<char>('a' + i));
    missing /= "missing.db";

    Outcome outcome = Unload(ArgumentsFor(missing));

    EXPECT_LE(outcome.ExtendedError().size(), 1023u);
    EXPECT_THAT(outcome.ExtendedError(),
                AllOf(StartsWith("Cannot open the database file: "), HasSubstr("Check the path"), HasSubstr("..."),
                      EndsWith("missing.db\"")));
    EXPECT_THAT(outcome.ExtendedError(), HasSubstr("\"" + WindowsForm(m_folder.Path()).substr(0, 20)));
}

// A password that a path of the message holds is masked by the library
// wherever it stands whole; the tools' shortening of a long path never cuts
// through it, wherever the password lies. The password's first and last
// bytes are in no other text, so any of them is a piece of it.
TEST_F(EngineSeam, AShortenedPathNeverCutsThroughThePassword) {
    const std::string secret = "\x02Pa55w0rd\x03";
    for (std::size_t at = 0; at + secret.size() <= 1500; at += 7) {
        SCOPED_TRACE("the password at " + std::to_string(at));
        std::string path = std::string(at, 'x') + secret;
        path += std::string(1500 - path.size(), 'y');
        for (std::size_t i = 100; i < path.size(); i += 100)
            if (path[i] == 'x' || path[i] == 'y')
                path[i] = '\\';
        Testing::UnloadArguments arguments = ArgumentsFor(DatabaseFile());
        arguments.connectionString = "UID=dba;PWD=" + secret + ";DBF=" + path + "\\missing.db";

        Outcome outcome = Unload(arguments);

        ASSERT_NE(outcome.code, 0);
        EXPECT_THAT(outcome.ExtendedError(), HasSubstr("..."));
        EXPECT_EQ(outcome.ExtendedError().find_first_of(secret.substr(0, 1) + secret.substr(secret.size() - 1)),
                  std::string::npos)
            << outcome.ExtendedError();
    }
}

} // namespace
