// UnloadRecordTest.cpp - the record that a reload folder keeps of the
// unloads of its script: what it writes reads back as it was, and a text
// that is anything less than a whole record of the folder proves nothing.
#include "UnloadRecord.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using DBToolsEngine::FileIdentity;
using DBToolsEngine::ParseRecord;
using DBToolsEngine::RecordedRun;
using DBToolsEngine::RecordText;

// Setting known makes this a file that could be told; the tests pass a default FileIdentity() for
// a script or folder that could not.
FileIdentity Identity(unsigned long long volume, unsigned long long file) {
    FileIdentity identity;
    identity.volume = volume;
    identity.file = file;
    identity.known = true;
    return identity;
}

const FileIdentity kFolder = Identity(0x803, 0xfedcba9876543210ull);

// A run whose script replaced another's and was stopped before it wrote
// its own: the record of the moment before the new run's files take names.
std::vector<RecordedRun> TwoRuns() {
    // The number 18 appears in the record as 0000000000000012, sixteen hex digits, which a case
    // below shortens. A path with spaces has to come back whole, so the path must run to the end
    // of its line. The second run has neither a known script nor data files.
    return {{"0123456789ab",
             Identity(0x803, 17),
             {{"/data/unload with spaces/1.0123456789ab.dat", Identity(0x803, 18)},
              {"C:\\unload\\2.0123456789ab.dat", Identity(0xffffffffffffffffull, 0)}}},
            {"ba9876543210", FileIdentity(), {}}};
}

TEST(UnloadRecordTest, ReadsBackWhatItWrote) {
    const std::vector<RecordedRun> runs = TwoRuns();

    const auto read = ParseRecord(RecordText(kFolder, runs), kFolder);

    ASSERT_TRUE(read.has_value()) << RecordText(kFolder, runs);
    ASSERT_EQ(read->size(), runs.size());
    for (std::size_t run = 0; run < runs.size(); ++run) {
        SCOPED_TRACE("run " + runs[run].tag);
        EXPECT_EQ((*read)[run].tag, runs[run].tag);
        EXPECT_EQ((*read)[run].script.known, runs[run].script.known);
        // An unknown identity is not compared: for the second run it is enough that the known
        // flags agree.
        EXPECT_TRUE(!runs[run].script.known || (*read)[run].script == runs[run].script);
        ASSERT_EQ((*read)[run].data.size(), runs[run].data.size());
        for (std::size_t file = 0; file < runs[run].data.size(); ++file) {
            EXPECT_EQ((*read)[run].data[file].path, runs[run].data[file].path);
            EXPECT_TRUE((*read)[run].data[file].identity == runs[run].data[file].identity);
        }
    }
    // A record of no runs is still a whole record: it gives an optional holding an empty list, not
    // the empty optional of a refused text.
    EXPECT_THAT(ParseRecord(RecordText(kFolder, {}), kFolder), testing::Optional(testing::IsEmpty()));
}

TEST(UnloadRecordTest, ATextThatIsNoWholeRecordOfTheFolderProvesNothing) {
    const std::string whole = RecordText(kFolder, TwoRuns());
    // Changes the first occurrence alone, so one of the two data lines becomes a date line. If the
    // text sought is gone, the added failure says that the case no longer damages anything. Tags
    // are sought with "run " before them because ba9876543210 is also the end of the folder's
    // number.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = whole;
        const std::size_t at = text.find(from);
        if (at == std::string::npos)
            ADD_FAILURE() << "the record holds no \"" << from << "\": " << whole;
        else
            text.replace(at, from.size(), to);
        return text;
    };
    // Some cases keep the meaning and change the spelling: 000000000000012 is still 18, and
    // capitals are the same hex digits. They are refused too, because a record counts only in the
    // exact form that RecordText writes.
    const struct {
        const char* name;
        std::string text;
        FileIdentity folder;
    } cases[] = {
        {"nothing", "", kFolder},
        {"another first line", replaced("-- The runs", "-- Some runs"), kFolder},
        {"another folder's", whole, Identity(0x803, 1)},
        {"a folder that cannot be told", whole, FileIdentity()},
        {"cut short", whole.substr(0, whole.size() / 2), kFolder},
        {"without its end", whole.substr(0, whole.size() - 4), kFolder},
        {"without the end of its last line", whole.substr(0, whole.size() - 1) + "x\n", kFolder},
        {"more after its end", whole + "run 00000000000a\n", kFolder},
        {"a data file before any run", replaced("run 0123456789ab", "data"), kFolder},
        {"a tag of eleven digits", replaced("run 0123456789ab", "run 0123456789a"), kFolder},
        {"a tag in capitals", replaced("run ba9876543210", "run BA9876543210"), kFolder},
        {"a number of fifteen digits", replaced("0000000000000012 /data", "000000000000012 /data"), kFolder},
        {"a number in capitals", replaced("fedcba9876543210", "FEDCBA9876543210"), kFolder},
        {"a run line with a space after it", replaced("run ba9876543210\n", "run ba9876543210 \n"), kFolder},
        {"a data line without its path", replaced(" C:\\unload\\2.0123456789ab.dat", ""), kFolder},
        {"a line of another kind", replaced("\ndata ", "\ndate "), kFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Damage anywhere refuses the whole text; the runs read before the damaged line are not
        // returned.
        EXPECT_FALSE(ParseRecord(c.text, c.folder).has_value()) << c.text;
    }
}

} // namespace
