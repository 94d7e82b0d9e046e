// UnloadProgressTest.cpp - the progress line: the bytes written into watched
// folders, its text, and a status line that leaves nothing behind on the
// terminal, read the way a terminal shows it.
#include "ScratchFolder.h"
#include "UnloadProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using KarvelHost::DirectoryGrowth;
using KarvelHost::StatusLine;

// A folder of the test's own, made empty for it and removed after it.
class ProgressTest : public testing::Test {
protected:
    // Creates the file when it is missing. The stream is a temporary that is closed at the end of
    // the statement, so the bytes are in the file before the caller takes its next sample.
    static void Append(const fs::path& file, size_t bytes) {
        std::ofstream(file, std::ios::binary | std::ios::app) << std::string(bytes, 'x');
    }
    // Truncates first, so the file ends up exactly `bytes` long whatever it held before; a missing
    // file is created.
    static void Rewrite(const fs::path& file, size_t bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(bytes, 'x');
    }

    // The running test's name is part of the folder name, and only that name without its suite, so
    // tests on this fixture and those derived from it need names that differ across suites. Google
    // Test builds the fixture while the test is current, so current_test_info() is not null here.
    Testing::ScratchFolder m_folder{std::string("karvel-progress-") +
                                    testing::UnitTest::GetInstance()->current_test_info()->name()};
};

using GrowthTest = ProgressTest;

TEST_F(GrowthTest, CountsEachFilesGrowthSinceTheStartAndNewFilesWhole) {
    Rewrite(m_folder.Path() / "customers.dat", 100);
    Rewrite(m_folder.Path() / "products.dat", 50);
    DirectoryGrowth growth({m_folder.Path()});
    EXPECT_EQ(growth.Sample(), 0u);

    Append(m_folder.Path() / "customers.dat", 30);
    Rewrite(m_folder.Path() / "invoices.dat", 200);
    EXPECT_EQ(growth.Sample(), 230u);

    // Shrinking counts nothing, and neither shrinking nor going away takes
    // back what was written: the figure tells the bytes written.
    Rewrite(m_folder.Path() / "products.dat", 10);
    EXPECT_EQ(growth.Sample(), 230u);
    fs::remove(m_folder.Path() / "customers.dat");
    fs::remove(m_folder.Path() / "invoices.dat");
    EXPECT_EQ(growth.Sample(), 230u);
    Append(m_folder.Path() / "products.dat", 45);
    EXPECT_EQ(growth.Sample(), 230u) << "products.dat is back above its start size only";
    Rewrite(m_folder.Path() / "payments.dat", 240);
    EXPECT_EQ(growth.Sample(), 245u);
}

// The tools write into a folder of each run's own. A folder that was there
// at the start is a user's, and is not walked; nor is what lies two levels
// down, or behind a link.
TEST_F(GrowthTest, CountsTheFilesOfFoldersMadeSinceTheStartOneLevelDown) {
    const fs::path before = m_folder.Path() / "user-tree";
    fs::create_directories(before);
    Rewrite(before / "old.dat", 10);
    DirectoryGrowth growth({m_folder.Path()});

    const fs::path run = m_folder.Path() / ".dbtools-run-0123456789ab";
    fs::create_directories(run / "deeper");
    Rewrite(run / "1.0123456789ab.dat.partial", 500);
    Rewrite(run / "deeper" / "deep.dat", 1000);
    Rewrite(before / "new.dat", 2000);
    Append(before / "old.dat", 3000);
    Rewrite(m_folder.Path() / "top.dat", 7);
    std::error_code noLinks;
    fs::create_directory_symlink(before, m_folder.Path() / "link-to-user-tree", noLinks);
    EXPECT_EQ(growth.Sample(), 507u);
}

// The tools write each file under a partial name, in the run's folder or
// beside the final name, and rename it when complete, possibly over the
// file an earlier unload left there: the bytes stay counted once.
TEST_F(GrowthTest, AFileRenamedToItsFinalNameCountsOnce) {
    struct Case {
        const char* what;
        const char* partial;
        std::uintmax_t earlierFinal; // 0: no file has the final name at the start
    };
    const Case cases[] = {
        {"in the same folder", "reload.sql.partial", 0},
        {"from the run's folder", ".dbtools-run-0123456789ab/reload.sql.partial", 0},
        {"from the run's folder, over an earlier file", ".dbtools-run-0123456789ab/reload.sql.partial", 1000},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove_all(m_folder.Path());
        fs::create_directories(m_folder.Path());
        const fs::path final = m_folder.Path() / "reload.sql";
        if (test.earlierFinal > 0)
            Rewrite(final, static_cast<size_t>(test.earlierFinal));
        DirectoryGrowth growth({m_folder.Path()});

        const fs::path partial = m_folder.Path() / test.partial;
        fs::create_directories(partial.parent_path());
        Rewrite(partial, 300);
        EXPECT_EQ(growth.Sample(), 300u);
        fs::rename(partial, final);
        EXPECT_EQ(growth.Sample(), 300u);
    }
}

// Where the file system cannot refuse an existing name in a rename, the
// tools link the final name and then remove the partial one: for a moment
// the file has both.
TEST_F(GrowthTest, AFileWithBothNamesAtOnceCountsOnce) {
    DirectoryGrowth growth({m_folder.Path()});
    const fs::path run = m_folder.Path() / ".dbtools-run-0123456789ab";
    fs::create_directories(run);
    Rewrite(run / "1.0123456789ab.dat.partial", 300);
    std::error_code noLinks;
    fs::create_hard_link(run / "1.0123456789ab.dat.partial", m_folder.Path() / "1.0123456789ab.dat", noLinks);
    if (noLinks || fs::hard_link_count(run / "1.0123456789ab.dat.partial") != 2)
        GTEST_SKIP() << "this system makes or tells no hard links";
    EXPECT_EQ(growth.Sample(), 300u);
}

TEST_F(GrowthTest, AFolderMadeAfterTheStartCountsWhatIsWrittenIntoIt) {
    // The watched folder does not exist yet; that has to pass as an empty folder, both here and in
    // the first sample, and not as an error.
    DirectoryGrowth growth({m_folder.Path() / "later"});
    EXPECT_EQ(growth.Sample(), 0u);
    fs::create_directories(m_folder.Path() / "later");
    Rewrite(m_folder.Path() / "later" / "table.dat", 70);
    EXPECT_EQ(growth.Sample(), 70u);
}

TEST_F(GrowthTest, SumsTwoFolders) {
    fs::create_directories(m_folder.Path() / "data");
    // One watched folder lies inside the other. As subfolders are left out, table.dat counts for
    // "data" alone: 100 + 40 = 140, not 180.
    DirectoryGrowth growth({m_folder.Path(), m_folder.Path() / "data"});
    Rewrite(m_folder.Path() / "reload.sql", 100);
    Rewrite(m_folder.Path() / "data" / "table.dat", 40);
    EXPECT_EQ(growth.Sample(), 140u);
}

// An unload directory that the tools make inside the reload folder is a
// folder made since the start there, and a watched one: it counts once,
// however it was spelt.
TEST_F(GrowthTest, AWatchedFolderMadeInsideAnotherCountsOnce) {
    DirectoryGrowth growth({m_folder.Path(), m_folder.Path() / "." / "data"});
    fs::create_directories(m_folder.Path() / "data");
    Rewrite(m_folder.Path() / "data" / "table.dat", 40);
    EXPECT_EQ(growth.Sample(), 40u);
}

TEST_F(GrowthTest, OneFolderGivenTwiceCountsOnce) {
    fs::create_directories(m_folder.Path() / "data");
    const std::string folder = m_folder.Path().string();
    std::string backslashed = folder;
    // Where a backslash is an ordinary character in file names, this spelling by itself would name
    // another folder, so the last case passes it through ToolsPath before it is watched.
    for (char& character : backslashed) {
        if (character == '/')
            character = '\\';
    }
    struct Case {
        const char* what;
        fs::path second;
    };
    const Case cases[] = {
        {"the same spelling", m_folder.Path()},
        {"a trailing separator", folder + "/"},
        {"a detour", m_folder.Path() / "data" / ".."},
        {"with backslashes, as the tools read them", KarvelHost::ToolsPath(backslashed + "\\")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.what) + ": " + test.second.string());
        // The previous case left 100 bytes here. Were they part of the new baseline, writing 100
        // again would count as no growth. On the first round there is nothing to remove, which is
        // no error.
        fs::remove(m_folder.Path() / "reload.sql");
        DirectoryGrowth growth({m_folder.Path(), test.second});
        Rewrite(m_folder.Path() / "reload.sql", 100);
        // A folder taken twice would give 200.
        EXPECT_EQ(growth.Sample(), 100u);
    }
}

// Names that no spelling rule joins: a link, where the file system has
// links, and another letter case, where it ignores case.
TEST_F(GrowthTest, AnotherNameOfTheSameFolderCountsOnce) {
    std::vector<fs::path> otherNames;
    // The link lies in a folder of its own, which takes it along when it goes.
    const Testing::ScratchFolder links("karvel-progress-link");
    const fs::path link = links.Path() / "folder";
    std::error_code noLinks;
    // The error code keeps a refused link from throwing; the case is then left out.
    fs::create_directory_symlink(m_folder.Path(), link, noLinks);
    if (!noLinks)
        otherNames.push_back(link);
    std::string upper = m_folder.Path().filename().string();
    // std::toupper is undefined for negative values other than EOF, so a char that may be signed
    // goes through unsigned char first.
    for (char& character : upper)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    // The folder's name starts with small letters, so the upper-case name differs from it and is
    // found only where the file system ignores case.
    if (fs::exists(m_folder.Path().parent_path() / upper))
        otherNames.push_back(m_folder.Path().parent_path() / upper);
    // With no names the loop below would pass without having checked anything.
    ASSERT_FALSE(otherNames.empty()) << "this file system has neither links nor case-blind names";

    for (const fs::path& otherName : otherNames) {
        SCOPED_TRACE(otherName.string());
        fs::remove(m_folder.Path() / "reload.sql");
        DirectoryGrowth growth({m_folder.Path(), otherName});
        Rewrite(m_folder.Path() / "reload.sql", 100);
        EXPECT_EQ(growth.Sample(), 100u);
    }
}

using WrittenFilesTest = ProgressTest;

TEST_F(WrittenFilesTest, CountsNewAndRewrittenFilesButNotTheReloadScript) {
    Rewrite(m_folder.Path() / "kept.dat", 10);
    Rewrite(m_folder.Path() / "rewritten.dat", 10);
    Rewrite(m_folder.Path() / "removed.dat", 10);
    KarvelHost::FileTimes before = KarvelHost::FilesIn(m_folder.Path());
    ASSERT_EQ(before.size(), 3u);

    // A rewrite within the file system's time resolution would not show.
    auto later = fs::last_write_time(m_folder.Path() / "rewritten.dat") + std::chrono::seconds(5);
    Rewrite(m_folder.Path() / "rewritten.dat", 10);
    // Set after the rewrite, since writing sets the time itself. The value is five seconds past
    // the old time, so the change shows even on a coarse clock.
    fs::last_write_time(m_folder.Path() / "rewritten.dat", later);
    fs::remove(m_folder.Path() / "removed.dat");
    Rewrite(m_folder.Path() / "1.new.dat", 5);
    Rewrite(m_folder.Path() / "reload.sql", 5);
    // A folder is not a written file: counted, it would raise both results below by one.
    fs::create_directories(m_folder.Path() / "nested");

    KarvelHost::FileTimes after = KarvelHost::FilesIn(m_folder.Path());
    // rewritten.dat and 1.new.dat count; kept.dat is unchanged, removed.dat is gone, and
    // reload.sql is left out as the script.
    EXPECT_EQ(KarvelHost::CountWrittenFiles(before, after, m_folder.Path() / "reload.sql"), 2u);
    // With the script named elsewhere, reload.sql is a new file like the others and makes it
    // three.
    EXPECT_EQ(KarvelHost::CountWrittenFiles(before, after, m_folder.Path() / "elsewhere.sql"), 3u);
    EXPECT_EQ(KarvelHost::CountWrittenFiles(after, after, m_folder.Path() / "reload.sql"), 0u);
    EXPECT_TRUE(KarvelHost::FilesIn(m_folder.Path() / "missing").empty());
}

TEST(ByteCountText, WholeBytesThenOneDecimalOfTheLargestFittingUnit) {
    struct Case {
        std::uintmax_t bytes;
        const char* text;
    };
    // Units go in steps of 1000, and the unit has to suit the rounded number: 999,949 is 999.9 kB,
    // but 999,999 would round to 1000.0 kB and so becomes 1.0 MB. TB is the last unit, so its
    // number may grow past 999.
    const Case cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 kB"},
        {999'949, "999.9 kB"},
        {999'999, "1.0 MB"},
        {35'200'000, "35.2 MB"},
        {5'000'000'000, "5.0 GB"}, // past 32 bits
        {12'300'000'000'000, "12.3 TB"},
        {12'300'000'000'000'000, "12300.0 TB"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bytes);
        EXPECT_EQ(KarvelHost::ByteCountText(test.bytes), test.text);
    }
}

TEST(ProgressForms, GiveSecondsWithOneDecimalAndTheBytes) {
    using std::chrono::milliseconds;
    EXPECT_EQ(KarvelHost::ProgressForms(milliseconds(0), 0)[0], "unloading: 0.0 s, 0 B written");
    EXPECT_EQ(KarvelHost::ProgressForms(milliseconds(3'600'000), 999)[0], "unloading: 3600.0 s, 999 B written");
    EXPECT_EQ(KarvelHost::ProgressForms(milliseconds(12'380), 35'210'000),
              (std::vector<std::string>{"unloading: 12.4 s, 35.2 MB written", "12.4 s, 35.2 MB written",
                                        "12.4 s, 35.2 MB", "35.2 MB"}));
}

// What a terminal shows after the given output: the lines ended so far and
// the line the cursor is on, each without trailing blanks, and the cursor's
// column.
struct Screen {
    std::vector<std::string> lines;
    std::string current;
    size_t column = 0;

    // Replays the output character by character. For example "abc\rx" shows "xbc" with the cursor
    // in column 1: a carriage return erases nothing, so remains of an older status stay visible to
    // the tests unless they were overwritten.
    explicit Screen(const std::string& output) {
        for (char character : output) {
            if (character == '\r') {
                column = 0;
            } else if (character == '\n') {
                // The whole line is kept, including what stands to the right of the cursor, as it
                // would stay on a terminal.
                lines.push_back(Trimmed(current));
                current.clear();
                column = 0;
            } else {
                // The column never lies beyond the end of the text, because it restarts at 0 and
                // moves one step per character written; appending therefore always lands at the
                // cursor.
                if (column < current.size())
                    current[column] = character;
                else
                    current.push_back(character);
                ++column;
            }
        }
        // Only the text is trimmed. The column still counts blanks that were written, which is why
        // some tests check it as well.
        current = Trimmed(current);
    }

    static std::string Trimmed(std::string text) {
        // For a text that is empty or all blanks the search gives npos, and npos + 1 wraps to 0,
        // so everything is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
};

// The status line writes into a file of the test's own, read back whole.
class StatusLineTest : public ProgressTest {
protected:
    void SetUp() override {
        ProgressTest::SetUp();
        // Binary, so that carriage returns and newlines are read back just as they were written;
        // "+" because Output() reads from the same stream.
        m_stream = std::fopen((m_folder.Path() / "terminal").string().c_str(), "w+b");
        ASSERT_NE(m_stream, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when the stream may be null. The file is closed
        // before the folder goes with the fixture.
        if (m_stream)
            std::fclose(m_stream);
        ProgressTest::TearDown();
    }

    // Gives everything written since the start and can be called between writes. Reading on to the
    // end matters: it leaves the position behind the last byte, and C allows a write straight
    // after a read only if that read met the end of the file.
    std::string Output() {
        std::fflush(m_stream);
        std::rewind(m_stream);
        std::string output;
        for (int character; (character = std::fgetc(m_stream)) != EOF;)
            output.push_back(static_cast<char>(character));
        return output;
    }
    Screen Shown() { return Screen(Output()); }

    static void WriteLine(StatusLine& line, const char* text) {
        line.WriteAbove([text](std::FILE* stream) { std::fprintf(stream, "%s\n", text); });
    }

    std::FILE* m_stream = nullptr;
};

TEST_F(StatusLineTest, AShorterStatusLeavesNothingOfTheLongerOne) {
    StatusLine line(m_stream);
    line.Show({"unloading: 9.9 s, 999.9 kB written"});
    line.Show({"unloading: 10.0 s, 1.0 MB written"});
    EXPECT_EQ(Shown().current, "unloading: 10.0 s, 1.0 MB written");
    line.Show({"short"});
    EXPECT_EQ(Shown().current, "short");
    EXPECT_TRUE(Shown().lines.empty());
}

TEST_F(StatusLineTest, LinesWrittenAboveComeWholeAndTheStatusGoesWhenCleared) {
    StatusLine line(m_stream);
    WriteLine(line, "before any status");
    line.Show({"unloading: 0.2 s, 35.2 MB written"});
    WriteLine(line, "log");
    line.Show({"unloading: 0.5 s, 40.0 MB written"});
    EXPECT_EQ(Shown().current, "unloading: 0.5 s, 40.0 MB written");
    line.Clear();
    line.Clear();

    Screen shown = Shown();
    EXPECT_EQ(shown.lines, (std::vector<std::string>{"before any status", "log"})) << Output();
    EXPECT_EQ(shown.current, "") << Output();
    EXPECT_EQ(shown.column, 0u) << Output();
}

TEST_F(StatusLineTest, AWriteAroundItOverwritesTheStatusInsteadOfRunningOn) {
    StatusLine line(m_stream);
    line.Show({"unloading: 0.2 s, 35.2 MB written"});
    std::fputs("a log line from elsewhere, longer than the status\n", m_stream);
    EXPECT_EQ(Shown().lines, std::vector<std::string>{"a log line from elsewhere, longer than the status"}) << Output();
}

// A status wider than the terminal would wrap, and each redraw would leave a
// line behind. Each redraw shows the widest form of the progress that fits
// in one column less than the width then; a narrow line drops the prefix
// first, then the word "written", then the time, and shows nothing rather
// than a number cut short. No text is written wider than that.
TEST_F(StatusLineTest, EachRedrawShowsTheWidestFormThatFitsTheTerminalThen) {
    const std::vector<std::string> forms = KarvelHost::ProgressForms(std::chrono::milliseconds(12'380), 35'210'000);
    struct Case {
        size_t columns;
        const char* shown;
    };
    const Case cases[] = {
        {0, "unloading: 12.4 s, 35.2 MB written"}, // no width known
        {80, "unloading: 12.4 s, 35.2 MB written"},
        {35, "unloading: 12.4 s, 35.2 MB written"},
        {34, "12.4 s, 35.2 MB written"},
        {24, "12.4 s, 35.2 MB written"},
        {23, "12.4 s, 35.2 MB"},
        {20, "12.4 s, 35.2 MB"},
        {16, "12.4 s, 35.2 MB"},
        {15, "35.2 MB"},
        {8, "35.2 MB"},
        {7, ""},
        {1, ""},
        {80, "unloading: 12.4 s, 35.2 MB written"}, // wider again
    };
    size_t columns = 0;
    StatusLine line(m_stream, [&columns] { return columns; });
    for (const Case& test : cases) {
        SCOPED_TRACE("columns " + std::to_string(test.columns));
        columns = test.columns;
        const size_t before = Output().size();
        line.Show(forms);
        const std::string written = Output().substr(before);
        EXPECT_EQ(Shown().current, test.shown) << written;
        EXPECT_TRUE(Shown().lines.empty()) << Output();
        if (test.columns == 0)
            continue;
        for (size_t start = 0, end; start < written.size(); start = end + 1) {
            end = std::min(written.find('\r', start), written.size());
            EXPECT_LT(Screen::Trimmed(written.substr(start, end - start)).size(), test.columns) << written;
        }
    }
}

// The interrupt's line ends the process: a redraw already on its way when it
// is written must not draw the status again below it. The redraw is held at
// its start (where it asks for the width) until the last line is written.
TEST_F(StatusLineTest, NothingIsDrawnAfterTheLastLineEvenByARedrawAlreadyOnItsWay) {
    std::mutex mutex;
    std::condition_variable changed;
    bool holdRedraws = false;
    bool redrawWaiting = false;
    bool lastWritten = false;
    StatusLine line(m_stream, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!holdRedraws)
            return size_t{80};
        redrawWaiting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return lastWritten; });
        return size_t{80};
    });

    line.Show({"unloading: 3.1 s, 1.2 MB written"});
    std::thread redraw;
    {
        std::unique_lock<std::mutex> lock(mutex);
        holdRedraws = true;
        redraw = std::thread([&line] { line.Show({"unloading: 3.2 s, 1.3 MB written"}); });
        changed.wait(lock, [&] { return redrawWaiting; });
    }
    line.WriteLast([](std::FILE* stream) { std::fputs("karvel: interrupted\n", stream); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastWritten = true;
    }
    changed.notify_all();
    redraw.join();
    WriteLine(line, "a diagnostic that came too late");

    Screen shown = Shown();
    EXPECT_EQ(shown.lines, std::vector<std::string>{"karvel: interrupted"}) << Output();
    EXPECT_EQ(shown.current, "") << Output();
}

TEST_F(StatusLineTest, ProgressShowsAtOnceAndIsGoneWhenItEnds) {
    StatusLine line(m_stream);
    {
        // Lives only for this block, so its status has to be drawn at the start and wiped by its
        // destructor.
        KarvelHost::UnloadProgress progress(line, DirectoryGrowth({m_folder.Path()}));
        WriteLine(line, "diagnostic");
    }
    std::string output = Output();
    // Searched in the raw output, because the final screen no longer shows the status.
    EXPECT_NE(output.find("unloading: "), std::string::npos) << output;
    Screen shown(output);
    EXPECT_EQ(shown.lines, std::vector<std::string>{"diagnostic"}) << output;
    EXPECT_EQ(shown.current, "") << output;
    EXPECT_EQ(shown.column, 0u) << output;
}

} // namespace
