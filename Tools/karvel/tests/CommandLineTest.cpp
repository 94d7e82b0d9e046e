// CommandLineTest.cpp - the command line read the GNU way, the help texts,
// and where the connection string comes from.
#include "CommandLine.h"
#include "Connection.h"
#include "ScratchFolder.h"
#include "SystemCharacters.h"
#include "SystemText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KarvelHost::Command;
using KarvelHost::ParseCommandLine;
using KarvelHost::ParsedCommandLine;
using KarvelHost::Request;
using Words = std::vector<std::string>;

// Everything a parse gave, on one line, so that a case states it whole.
std::string Described(const ParsedCommandLine& parsed) {
    // A problem hides the rest: once a parse reports one, the request is not described at all, so
    // a refusal case states only the topic in brackets and the message. The brackets stay even
    // when the topic is empty, as in "problem [] no command given".
    if (!parsed.problem.empty())
        return "problem [" + parsed.hintTopic + "] " + parsed.problem;
    const Request& r = parsed.request;
    std::ostringstream text;
    // There is no default branch, so a command added to the enum without a case here would be
    // described by its trailing json and verbose words alone.
    switch (r.command) {
    case Command::Help:
        text << "help '" << r.helpTopic << "'";
        break;
    case Command::Version:
        text << "version";
        break;
    case Command::RenameLog:
        text << "rename-log '" << r.databaseFile << "'";
        break;
    case Command::Unload:
        text << "unload reload '" << r.reloadDirectory << "' unload '" << r.unloadDirectory << "' database '"
             << r.databasePath << "'";
        // The flag decides, not the text: a connection that was given but empty would still show
        // as connection '', apart from one that was not given.
        if (r.hasConnection)
            text << " connection '" << r.connection << "'";
        if (r.hasConnectionFile)
            text << " connection-file '" << r.connectionFile << "'";
        break;
    case Command::CheckInstall:
        text << "check-install";
        break;
    case Command::Batch:
        // Jobs and the shard are printed even when no option set them, so the defaults show in the
        // cases: "batch m" reads as jobs 0 and shard 0/1. As --jobs refuses 0, a 0 here can only
        // mean that the option was not given. Shard 0/1 is the one shard of one, that is the whole
        // manifest.
        text << "batch '" << r.manifest << "' jobs " << r.jobs << " shard " << r.shardIndex << "/" << r.shardCount
             << (r.jsonLinesManifest ? " jsonl" : " tsv");
        if (r.failFast)
            text << " fail-fast";
        if (!r.journal.empty())
            text << " journal '" << r.journal << "'";
        if (r.hasConnectionFile)
            text << " connection-file '" << r.connectionFile << "'";
        break;
    case Command::BatchReport:
        text << "batch-report";
        // Journals come out in the order of the request, so a case also proves that an option
        // standing between two operands neither drops nor reorders them.
        for (const std::string& journal : r.journals)
            text << " '" << journal << "'";
        break;
    }
    // These two words come last, json before verbose, wherever the options stood on the command
    // line. A case therefore expects the same ending for --json before the command and after it.
    if (r.json)
        text << " json";
    if (r.verbose)
        text << " verbose";
    return text.str();
}

// One command line, without the program's name, and the exact text Described must give for it.
struct Case {
    Words words;
    const char* expected;
};

// Runs every case even after one fails, since EXPECT_EQ does not end the function. The trace
// prints the words of the case, without which a failure inside this shared loop would not tell
// which command line it came from.
void Check(const std::vector<Case>& cases) {
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.words));
        EXPECT_EQ(Described(ParseCommandLine(test.words)), test.expected);
    }
}

// A complete unload with its three required options and nothing else. Cases that test one further
// option start from it, so that a missing requirement cannot be what they trip over.
const Words kUnload = {"unload", "--reload-dir", "C:\\r", "--unload-dir", "C:\\u", "--database", "C:\\d.db"};

// Appends to a copy, leaving kUnload as it is for the next case. The added words stand after the
// required options, which is why UnloadWith({"--reload-dir=C:\\other"}) serves as the second of
// two --reload-dir options.
Words UnloadWith(const Words& more) {
    Words words = kUnload;
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

TEST(CommandLine, ReadsCommandsOptionsAndOperandsTheGnuWay) {
    // Covers options before and after the operand, and values both as the next word and after "=".
    // A flag refuses even an empty attached value: --verbose= is a problem, not a plain --verbose.
    // A lone - after --connection-file= is kept as the value and not taken for an option.
    Check({
        {{"rename-log", "C:\\a.db"}, "rename-log 'C:\\a.db'"},
        {{"--json", "rename-log", "C:\\a.db"}, "rename-log 'C:\\a.db' json"},
        {{"rename-log", "C:\\a.db", "--json", "-v"}, "rename-log 'C:\\a.db' json verbose"},
        {{"-v", "rename-log", "--verbose=", "C:\\a.db"}, "problem [rename-log] rename-log: --verbose takes no value"},
        {{"--verbose", "unload", "--reload-dir=C:\\r", "--unload-dir=C:\\u", "--database=C:\\d.db"},
         "unload reload 'C:\\r' unload 'C:\\u' database 'C:\\d.db' verbose"},
        {UnloadWith({"--connection", "UID=dba;PWD=sql"}),
         "unload reload 'C:\\r' unload 'C:\\u' database 'C:\\d.db' connection 'UID=dba;PWD=sql'"},
        {UnloadWith({"--connection-file=-"}),
         "unload reload 'C:\\r' unload 'C:\\u' database 'C:\\d.db' connection-file '-'"},
    });
}

// --json is an option: the value of another option, or an operand after
// "--", is never taken for it.
TEST(CommandLine, TakesJsonOnlyWhereItStandsAsAnOption) {
    // A word that follows an option needing a value is that value, whatever it looks like:
    // --reload-dir --json gives a folder named --json and leaves the json flag unset. The
    // descriptions prove both halves, as none of them ends in " json".
    Check({
        {{"rename-log", "--", "--json"}, "rename-log '--json'"},
        {{"rename-log", "--", "-v"}, "rename-log '-v'"},
        {UnloadWith({"--connection", "--json"}),
         "unload reload 'C:\\r' unload 'C:\\u' database 'C:\\d.db' connection '--json'"},
        {{"unload", "--reload-dir", "--json", "--unload-dir", "C:\\u", "--database", "C:\\d.db"},
         "unload reload '--json' unload 'C:\\u' database 'C:\\d.db'"},
    });
}

TEST(CommandLine, ReadsCheckInstallWithItsOptions) {
    // The place of -v matters for this command: before check-install it is read as verbose, after
    // it the option is unknown. --json is accepted on either side, but only once.
    Check({
        {{"check-install"}, "check-install"},
        {{"check-install", "--json"}, "check-install json"},
        {{"--json", "check-install"}, "check-install json"},
        {{"-v", "check-install"}, "check-install verbose"},
        {{"check-install", "-h"}, "help 'check-install'"},
        {{"help", "check-install"}, "help 'check-install'"},
        {{"check-install", "C:\\karvel"}, "problem [check-install] check-install takes no operand: C:\\karvel"},
        {{"check-install", "-v"}, "problem [check-install] check-install: unknown option -v"},
        {{"check-install", "--json", "--json"}, "problem [check-install] check-install: --json given twice"},
    });
}

TEST(CommandLine, GivesHelpAndVersionWhereverAsked) {
    // What help shows depends on where the option stands: "-h unload" gives the general help,
    // because -h comes before the command, while "unload -h" gives the topic unload. --json and -v
    // before a request for the version are kept in the request.
    Check({
        {{"--help"}, "help ''"},
        {{"-h", "unload"}, "help ''"},
        {{"help"}, "help ''"},
        {{"help", "unload"}, "help 'unload'"},
        {{"help", "rename-log"}, "help 'rename-log'"},
        {{"help", "json"}, "help 'json'"},
        // A command's help needs none of its required options.
        {{"unload", "-h"}, "help 'unload'"},
        {{"unload", "--reload-dir", "C:\\r", "--help"}, "help 'unload'"},
        {{"rename-log", "--help"}, "help 'rename-log'"},
        {{"--version"}, "version"},
        {{"-V"}, "version"},
        {{"--json", "--version"}, "version json"},
        {{"-v", "-V"}, "version verbose"},
    });
}

TEST(CommandLine, RefusesWhatItCannotReadWithTheHelpToTry) {
    // The topic in brackets is the one the hint will point to. It is empty while no command has
    // been read, as for "--frob rename-log a", and the command's name once an option or operand
    // after the command is at fault. The same holds for --version: it is known before a command
    // and unknown after unload.
    Check({
        {{}, "problem [] no command given"},
        {{"--json"}, "problem [] no command given"},
        {{"frobnicate"}, "problem [] unknown command: frobnicate"},
        {{"--frob", "rename-log", "a"}, "problem [] unknown option --frob"},
        {{"-x", "rename-log", "a"}, "problem [] unknown option -x"},
        {{"--version=2"}, "problem [] --version takes no value"},
        {{"help", "frob"},
         "problem [] no help on frob: the topics are rename-log, unload, check-install, batch, batch-report and json"},
        {{"help", "unload", "json"}, "problem [] help takes at most one TOPIC"},
        {{"rename-log"}, "problem [rename-log] rename-log takes one DATABASE_FILE"},
        {{"rename-log", "a", "b"}, "problem [rename-log] rename-log takes one DATABASE_FILE"},
        {{"rename-log", ""}, "problem [rename-log] rename-log: DATABASE_FILE is empty"},
        {{"rename-log", "--frob=1", "a"}, "problem [rename-log] rename-log: unknown option --frob"},
        {{"unload", "--version"}, "problem [unload] unload: unknown option --version"},
        {{"unload", "-V"}, "problem [unload] unload: unknown option -V"},
        {{"unload", "--reload-dir"}, "problem [unload] unload: --reload-dir needs a value"},
        {UnloadWith({"stray"}), "problem [unload] unload takes no operand: stray"},
    });
}

TEST(CommandLine, RefusesAnOptionGivenTwiceWhereverEachStands) {
    // Options are counted by meaning and not by spelling, so -v and --verbose together are a
    // repeat, named --verbose either way. A repeat counts across the command too: --json before
    // rename-log and again after it is refused, and the topic follows the place of the second one.
    Check({
        {{"--json", "--json", "rename-log", "a"}, "problem [] --json given twice"},
        {{"-v", "--verbose", "rename-log", "a"}, "problem [] --verbose given twice"},
        {{"--json", "rename-log", "a", "--json"}, "problem [rename-log] rename-log: --json given twice"},
        {{"-v", "rename-log", "a", "-v"}, "problem [rename-log] rename-log: --verbose given twice"},
        {UnloadWith({"--reload-dir=C:\\other"}), "problem [unload] unload: --reload-dir given twice"},
        {UnloadWith({"--connection", "a", "--connection", "b"}), "problem [unload] unload: --connection given twice"},
    });
}

// An empty folder would have the tools write at the root of the current
// drive; each required option is named when it is missing or empty.
TEST(CommandLine, RefusesAMissingOrEmptyRequiredOptionByName) {
    // Missing and empty are told apart in the message: without the option it reads "unload needs
    // --reload-dir", with --reload-dir= it reads "--reload-dir is empty". An empty value is
    // refused whether it is attached by "=" or stands as an empty word of its own.
    Check({
        {{"unload", "--unload-dir", "C:\\u", "--database", "C:\\d.db"}, "problem [unload] unload needs --reload-dir"},
        {{"unload", "--reload-dir", "C:\\r", "--database", "C:\\d.db"}, "problem [unload] unload needs --unload-dir"},
        {{"unload", "--reload-dir", "C:\\r", "--unload-dir", "C:\\u"}, "problem [unload] unload needs --database"},
        {{"unload", "--reload-dir=", "--unload-dir", "C:\\u", "--database", "C:\\d.db"},
         "problem [unload] unload: --reload-dir is empty"},
        {{"unload", "--reload-dir", "C:\\r", "--unload-dir", "", "--database", "C:\\d.db"},
         "problem [unload] unload: --unload-dir is empty"},
        {{"unload", "--reload-dir", "C:\\r", "--unload-dir", "C:\\u", "--database="},
         "problem [unload] unload: --database is empty"},
        {UnloadWith({"--connection-file="}),
         "problem [unload] unload: --connection-file is empty; - reads standard input"},
        {UnloadWith({"--connection", "a", "--connection-file", "b"}),
         "problem [unload] unload: give --connection or --connection-file, not both"},
    });
}

TEST(CommandLine, ReadsBatchAndBatchReport) {
    // The refused numbers stand just outside their ranges: 0 and 257 for --jobs, and 5/5 for a
    // shard, where K may reach only 4. Long options may be shortened while one meaning remains:
    // --connection-f can only be --connection-file and is read, while --conn could start either
    // option and is refused.
    Check({
        {{"batch", "fleet.tsv"}, "batch 'fleet.tsv' jobs 0 shard 0/1 tsv"},
        {{"--json", "batch", "--jobs=3", "--shard", "2/5", "--manifest-format", "jsonl", "--fail-fast", "--journal",
          "f.journal", "--connection-file", "-", "fleet.jsonl"},
         "batch 'fleet.jsonl' jobs 3 shard 2/5 jsonl fail-fast journal 'f.journal' connection-file '-' json"},
        {{"batch", "--shard=0/1", "m"}, "batch 'm' jobs 0 shard 0/1 tsv"},
        {{"batch", "-h"}, "help 'batch'"},
        {{"help", "batch-report"}, "help 'batch-report'"},
        {{"batch-report", "a.journal", "--json", "b.journal"}, "batch-report 'a.journal' 'b.journal' json"},
        {{"batch"}, "problem [batch] batch takes one MANIFEST"},
        {{"batch", "a", "b"}, "problem [batch] batch takes one MANIFEST"},
        {{"batch", "--jobs", "0", "m"}, "problem [batch] batch: --jobs takes a number from 1 to 256, not 0"},
        {{"batch", "--jobs", "eight", "m"}, "problem [batch] batch: --jobs takes a number from 1 to 256, not eight"},
        {{"batch", "--jobs", "257", "m"}, "problem [batch] batch: --jobs takes a number from 1 to 256, not 257"},
        {{"batch", "--shard", "5/5", "m"},
         "problem [batch] batch: --shard takes K/N, N shards and K from 0 to N-1, not 5/5"},
        {{"batch", "--shard", "1/0", "m"},
         "problem [batch] batch: --shard takes K/N, N shards and K from 0 to N-1, not 1/0"},
        {{"batch", "--shard", "3", "m"},
         "problem [batch] batch: --shard takes K/N, N shards and K from 0 to N-1, not 3"},
        {{"batch", "--shard", "-1/4", "m"},
         "problem [batch] batch: --shard takes K/N, N shards and K from 0 to N-1, not -1/4"},
        {{"batch", "--manifest-format", "csv", "m"},
         "problem [batch] batch: --manifest-format is tsv or jsonl, not csv"},
        {{"batch", "--journal=", "m"}, "problem [batch] batch: --journal is empty"},
        {{"batch", "--connection-file=", "m"},
         "problem [batch] batch: --connection-file is empty; - reads standard input"},
        {{"batch", "--connection-f=a.conn", "m"}, "batch 'm' jobs 0 shard 0/1 tsv connection-file 'a.conn'"},
        // A connection string never stands on a batch's command line, and
        // --connection, as unload takes it, is refused rather than read as
        // the name of a connection file; so is a word that could be either.
        {{"batch", "--connection", "UID=dba;PWD=sql", "m"},
         "problem [batch] batch: takes no --connection: a batch reads its connection strings from connection files "
         "(--connection-file, a connectionFile column) or KARVEL_CONNECTION"},
        {{"batch", "--conn=UID=dba;PWD=sql", "m"}, "problem [batch] batch: unknown option --conn"},
        {{"batch", "--jobs", "2", "--jobs", "3", "m"}, "problem [batch] batch: --jobs given twice"},
        {{"batch-report"}, "problem [batch-report] batch-report takes one JOURNAL or more"},
    });
}

TEST(HelpText, CoversEveryTopicInLinesThatFitATerminal) {
    // The list repeats the topics named in the parser's "no help on" message, with "" for the
    // general help. A new topic has to be added here to have its layout checked.
    for (const char* topic : {"", "rename-log", "unload", "check-install", "batch", "batch-report", "json"}) {
        SCOPED_TRACE(topic);
        const char* text = KarvelHost::HelpText(topic);
        // This has to be an ASSERT: a null pointer must not reach the string stream built from the
        // text on the next line.
        ASSERT_NE(text, nullptr);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << line;
            // Compares the length up to the last character that is no blank with the whole length.
            // For an empty line find_last_not_of gives npos, and npos + 1 wraps to 0, which equals
            // the size 0, so empty lines pass. A line of blanks alone fails.
            EXPECT_EQ(line.find_last_not_of(' ') + 1, line.size()) << "a trailing blank: '" << line << "'";
        }
    }
    // An unknown topic gives a null pointer, not an empty text, so a caller has to test for it
    // before printing.
    EXPECT_EQ(KarvelHost::HelpText("frob"), nullptr);
    EXPECT_EQ(KarvelHost::HintLine(""), "Try 'karvel --help'.");
    EXPECT_EQ(KarvelHost::HintLine("unload"), "Try 'karvel unload --help'.");
}

// ---- The connection string ------------------------------------------------------------

struct FileCloser {
    // unique_ptr calls its deleter only for a pointer that is not null, so fclose gets no null
    // here.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The connection file lies in a folder of the test's own.
class ConnectionTest : public testing::Test {
protected:
    // Writes the content over what an earlier call left in the file, and returns a request that
    // points to it. The stream is a temporary, closed at the end of its statement, so the bytes
    // are on file before ReadConnection opens it. Binary mode keeps "\n" and "\r\n" just as the
    // case spells them.
    Request FromFile(const std::string& content) {
        std::ofstream(m_file, std::ios::binary) << content;
        Request request;
        request.hasConnectionFile = true;
        request.connectionFile = m_file.string();
        return request;
    }

    // A stream that reads `content`, as standard input would.
    static std::unique_ptr<std::FILE, FileCloser> Input(const std::string& content) {
        // The temporary file goes away when it is closed, so the pointer owns both. The rewind is
        // needed: after writing, the position stands at the end, and C requires a repositioning
        // between writing to a stream and reading from it. As fputs stops at the first NUL, this
        // serves only for content without one.
        std::unique_ptr<std::FILE, FileCloser> input(std::tmpfile());
        std::fputs(content.c_str(), input.get());
        std::rewind(input.get());
        return input;
    }

    // Has to stay declared before m_file, whose initializer asks it for the path; members are
    // initialized in the order of their declaration.
    Testing::ScratchFolder m_folder{"karvel-connection"};
    const std::filesystem::path m_file = m_folder.Path() / "connection.conn";
};

TEST_F(ConnectionTest, AFileGivesItsOneLineWithoutTheLineBreak) {
    struct Case {
        const char* content;
        const char* text;
        const char* problem;
    };
    // One line break at the end, "\n" or "\r\n", is dropped. Text after a break makes a second
    // line, which is refused as a whole with no text returned, not cut to its first line. A file
    // with nothing but a line break counts as empty.
    const Case cases[] = {
        {"UID=dba;PWD=sql;DBF=C:\\l.db", "UID=dba;PWD=sql;DBF=C:\\l.db", ""},
        {"UID=dba;PWD=sql\n", "UID=dba;PWD=sql", ""},
        {"UID=dba;PWD=sql\r\n", "UID=dba;PWD=sql", ""},
        {"UID=dba\nPWD=sql\n", "", "holds more than one line"},
        {"", "", "is empty"},
        {"\n", "", "is empty"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.content)));
        auto input = Input("");
        // The environment offers a usable string in every case. An empty or refused connection
        // file must still end in a problem, and never fall back to "UID=fromenvironment".
        KarvelHost::ConnectionText connection =
            KarvelHost::ReadConnection(FromFile(test.content), "UID=fromenvironment", input.get());
        EXPECT_EQ(connection.text, test.text);
        if (*test.problem == '\0') {
            EXPECT_EQ(connection.problem, "");
        } else {
            // The message is checked in parts, for the reason and for the file's path, which
            // leaves its wording free otherwise.
            EXPECT_NE(connection.problem.find(test.problem), std::string::npos) << connection.problem;
            EXPECT_NE(connection.problem.find(m_file.string()), std::string::npos) << connection.problem;
        }
    }
}

TEST_F(ConnectionTest, AFileThatCannotBeOpenedIsNamed) {
    Request request;
    request.hasConnectionFile = true;
    // Asks for an entry below m_file, which this test never wrote as a file, so there is nothing
    // to open at that path.
    request.connectionFile = (m_file / "missing").string();
    auto input = Input("");
    KarvelHost::ConnectionText connection = KarvelHost::ReadConnection(request, nullptr, input.get());
    EXPECT_EQ(connection.text, "");
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message. What follows the colon is left open, and the test does not depend on its wording.
    EXPECT_EQ(connection.problem.rfind("cannot open --connection-file " + request.connectionFile + ": ", 0), 0u)
        << connection.problem;
}

TEST_F(ConnectionTest, EachSourceIsReadWhereTheRequestPointsAndNoOther) {
    auto input = Input("UID=frominput\n");
    Request fromInput;
    fromInput.hasConnectionFile = true;
    fromInput.connectionFile = "-";
    Request fromArgument;
    fromArgument.hasConnection = true;
    fromArgument.connection = "UID=fromargument";
    const Request fromEnvironment;

    // All three calls share one stream and one environment string, so each has other sources on
    // offer: the first two must pass over "UID=fromenvironment", and the last two must pass over
    // the stream. The result names the source that was used.
    EXPECT_EQ(KarvelHost::ReadConnection(fromInput, "UID=fromenvironment", input.get()).text, "UID=frominput");
    EXPECT_EQ(KarvelHost::ReadConnection(fromArgument, "UID=fromenvironment", input.get()).text, "UID=fromargument");
    EXPECT_EQ(KarvelHost::ReadConnection(fromEnvironment, "UID=fromenvironment", input.get()).text,
              "UID=fromenvironment");
    // An unset variable and one set to nothing are to end alike, in a problem that names the
    // variable. The cast is needed because a bare nullptr and "" have different types, from which
    // the type of the braced list could not be deduced.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        KarvelHost::ConnectionText none = KarvelHost::ReadConnection(fromEnvironment, unset, input.get());
        EXPECT_EQ(none.text, "");
        EXPECT_NE(none.problem.find("KARVEL_CONNECTION"), std::string::npos) << none.problem;
    }
}

// UTF-16 bytes of `text`, in either byte order, with a byte-order mark
// unless told otherwise.
std::string Utf16(const std::u16string& text, bool littleEndian, bool mark = true) {
    // The mark is the character FEFF in the byte order of the text: FF FE for little-endian, FE FF
    // for big-endian.
    std::string bytes = !mark ? "" : littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        char low = static_cast<char>(unit & 0xFF);
        char high = static_cast<char>(unit >> 8);
        // Each unit becomes two bytes, zero bytes included: "D", which is 0044, gives 44 00 in
        // little-endian and 00 44 in big-endian. Building the pair from a braced list of
        // characters keeps the zero, where a C string would end at it.
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

// UTF-32 bytes of `text`, of characters that UTF-16 holds in one unit.
std::string Utf32(const std::u16string& text, bool littleEndian, bool mark) {
    // Starts from the UTF-16 bytes without a mark and widens each pair to four bytes. A surrogate
    // pair would come out as two characters, hence the limit to characters of one unit.
    std::string bytes = Utf16(text, littleEndian, /*mark=*/false);
    // The length of 4 has to be given, because the marks contain zero bytes. Read as C strings,
    // the little-endian mark would shrink to FF FE, which is the mark of UTF-16, and the
    // big-endian one to nothing.
    std::string wide = !mark ? "" : littleEndian ? std::string("\xFF\xFE\0\0", 4) : std::string("\0\0\xFE\xFF", 4);
    for (size_t at = 0; at < bytes.size(); at += 2) {
        const std::string unit = bytes.substr(at, 2);
        // The two zero bytes go on the side of the high half: "D" becomes 44 00 00 00 in
        // little-endian and 00 00 00 44 in big-endian.
        wide += littleEndian ? unit + std::string(2, '\0') : std::string(2, '\0') + unit;
    }
    return wide;
}

// Connection files as editors on Windows and Linux write them: with or
// without a byte-order mark, in UTF-8, UTF-16 or ANSI text.
TEST_F(ConnectionTest, AFileIsReadInTheEncodingItsEditorWroteAndReachesTheToolsInTheSystemsCodePage) {
    // The expected bytes beyond ASCII depend on the code page of the machine that runs the test,
    // so they are taken from here at run time instead of being spelled in the table.
    const KarvelHostTesting::SystemCharacters system = KarvelHostTesting::TheSystemCharacters();
    const std::string utf8Mark = "\xEF\xBB\xBF";
    const std::string plain = "DBF=C:\\l.db;UID=dba";
    const std::u16string plain16 = u"DBF=C:\\l.db;UID=dba\r\n";
    struct Case {
        const char* name;
        std::string content;
        std::string text;    // when it is read
        std::string problem; // the end of the problem when it is not
        // Set where the expected result depends on the system's code page, so that such a case can
        // be left out on a machine that cannot show it. ANSI bytes passed through unchanged do not
        // need it.
        bool beyondAscii;
    };
    const Case cases[] = {
        {"UTF-8 with its mark", utf8Mark + plain + "\r\n", plain, "", false},
        {"UTF-16, little-endian", Utf16(plain16, true), plain, "", false},
        {"UTF-16, big-endian", Utf16(plain16, false), plain, "", false},
        {"UTF-16 that ends in half a character", Utf16(u"DBF=a", true) + "D", "",
         "cannot be read: it is not UTF-16: it ends in half a character", false},
        {"UTF-16, little-endian, without its mark", Utf16(plain16, true, /*mark=*/false), "",
         "cannot be read: it looks like UTF-16 without a byte-order mark; save it as UTF-8, or as UTF-16 with its "
         "byte-order mark",
         false},
        {"UTF-16, big-endian, without its mark", Utf16(plain16, false, /*mark=*/false), "",
         "it looks like UTF-16 without a byte-order mark", false},
        {"UTF-16 beyond ASCII, without its mark", Utf16(u"DBF=C:\\Erd\u0151s\u0151\u0151.db", true, /*mark=*/false), "",
         "it looks like UTF-16 without a byte-order mark", false},
        {"UTF-32, little-endian", Utf32(plain16, true, /*mark=*/true), "",
         "cannot be read: it is UTF-32, which is not read; save it as UTF-8, or as UTF-16 with its byte-order mark",
         false},
        {"UTF-32, big-endian", Utf32(plain16, false, /*mark=*/true), "", "it is UTF-32, which is not read", false},
        {"UTF-32, little-endian, without its mark", Utf32(plain16, true, /*mark=*/false), "",
         "cannot be read: it looks like UTF-32, which is not read; save it as UTF-8, or as UTF-16 with its "
         "byte-order mark",
         false},
        {"UTF-32, big-endian, without its mark", Utf32(plain16, false, /*mark=*/false), "",
         "it looks like UTF-32, which is not read", false},
        // The library would take the text to end at a NUL.
        {"a NUL byte among others", std::string("UID=dba\0;PWD=sql", 16), "",
         "holds a NUL character, where the library would take it to end", false},
        {"UTF-16 with a NUL character", Utf16(std::u16string(u"UID=dba\0;PWD=sql", 16), true), "",
         "holds a NUL character", false},
        {"UTF-16 with a surrogate alone",
         Utf16(u"DBF=\xD800"
               u"a",
               true),
         "", "it is not UTF-16", false},
        {"ANSI text, as older editors write it",
         "DBF=C:\\donn\xE9"
         "es.db",
         "DBF=C:\\donn\xE9"
         "es.db",
         "", false},
        {"UTF-8",
         "DBF=C:\\donn\xC3\xA9"
         "es.db",
         "DBF=C:\\donn" + system.eAcute + "es.db", "", true},
        {"UTF-8 with its mark, beyond ASCII",
         utf8Mark + "DBF=C:\\donn\xC3\xA9"
                    "es.db",
         "DBF=C:\\donn" + system.eAcute + "es.db", "", true},
        {"UTF-16 beyond ASCII", Utf16(u"DBF=C:\\donn\u00E9es.db", true), "DBF=C:\\donn" + system.eAcute + "es.db", "",
         true},
        {"a character the code page may not hold",
         "DBF=C:\\Erd\xC5\x91"
         "s.db",
         system.oDoubleAcuteProblem.empty() ? "DBF=C:\\Erd" + system.oDoubleAcute + "s.db" : "",
         system.oDoubleAcuteProblem, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A case that cannot run is recorded as a failure, so it does not go unnoticed, and the
        // loop goes on to the cases that need no such characters. GTEST_SKIP would leave the whole
        // test here.
        if (test.beyondAscii && !system.skipReason.empty()) {
            ADD_FAILURE() << "not run: " << system.skipReason;
            continue;
        }
        auto input = Input("");
        // With no environment string and an empty stream, text can come only from the file.
        KarvelHost::ConnectionText connection =
            KarvelHost::ReadConnection(FromFile(test.content), nullptr, input.get());
        EXPECT_EQ(connection.text, test.text);
        if (test.problem.empty()) {
            EXPECT_EQ(connection.problem, "");
        } else {
            // The problem has to begin with the source it came from, and the reason of the case
            // may stand anywhere in it. Some cases give the whole reason and others just a part,
            // which is why the second check is a search.
            EXPECT_EQ(connection.problem.rfind("the connection string from --connection-file " + m_file.string(), 0),
                      0u)
                << connection.problem;
            EXPECT_NE(connection.problem.find(test.problem), std::string::npos) << connection.problem;
        }
    }
}

TEST_F(ConnectionTest, StandardInputIsReadAsAFileIs) {
    // The zero bytes of UTF-16 rule out Input here: its fputs would write the mark and the "U",
    // three bytes, and stop at the zero after them. fwrite is given the size instead.
    std::string bytes = Utf16(u"UID=dba;PWD=sql\n", true);
    std::unique_ptr<std::FILE, FileCloser> input(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), input.get());
    std::rewind(input.get());
    Request request;
    request.hasConnectionFile = true;
    request.connectionFile = "-";
    KarvelHost::ConnectionText connection = KarvelHost::ReadConnection(request, nullptr, input.get());
    // The result is the narrow text without its mark and line break, just as for a file with the
    // same bytes.
    EXPECT_EQ(connection.text, "UID=dba;PWD=sql");
    EXPECT_EQ(connection.problem, "");
}

TEST(Password, IsFoundWhereTheLibraryLooksForKeys) {
    struct Case {
        const char* connection;
        bool password;
    };
    // PWD counts as a key, in any case of letters, at the start of the string or after a
    // semicolon, a blank or a quote. After a backslash it is part of a path, and XPWD and PWDX are
    // other keys. An empty value counts as no password.
    const Case cases[] = {
        {"UID=dba;PWD=sql;DBF=C:\\l.db", true},
        {"PWD=sql", true},
        {"uid=dba; pwd=sql", true},
        {"UID=dba;'Pwd=sql'", true},
        {"UID=dba;PWD=;DBF=C:\\l.db", false},
        {"UID=dba;PWD=", false},
        {"UID=dba;DBF=C:\\PWD=x.db", false},
        {"UID=dba;XPWD=sql", false},
        {"UID=dba;PWDX=sql", false},
        {"", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.connection);
        EXPECT_EQ(KarvelHost::GivesPassword(test.connection), test.password);
    }
}

TEST(ConnectionValue, IsReadAsTheLibraryReadsIt) {
    struct Case {
        const char* connection;
        const char* value;
    };
    // Where a key stands twice, the first one wins. The name must be followed directly by "=", so
    // "DBF =" and "DBFILE=" do not match. A semicolon inside a closed group belongs to the value,
    // as in C:\(a;b).db, but a group left open gives no value at all. An empty result does not
    // tell a missing key from an empty value.
    const Case cases[] = {
        {"DBF=C:\\data\\books.db", "C:\\data\\books.db"},
        {"UID=dba;dbf=C:\\a.db;DBN=books", "C:\\a.db"},
        {"UID=dba DBF=C:\\a.db", "C:\\a.db"},
        {"'DBF=C:\\a.db'", "C:\\a.db"},
        {"XDBF=C:\\x.db;DBF=C:\\a.db", "C:\\a.db"},
        {"DBF=C:\\a.db;DBF=C:\\b.db", "C:\\a.db"},
        {"DBFILE=C:\\a.db", ""},
        {"DBF =C:\\a.db", ""},
        {"DBF=;DBN=books", ""},
        {"DBF=C:\\(a;b).db;DBN=books", "C:\\(a;b).db"},
        {"DBF=C:\\(a;b.db", ""},
        {"UID=dba", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.connection);
        EXPECT_EQ(KarvelHost::ConnectionValue(test.connection, "DBF"), test.value);
    }
}

// The password as the operator typed it, where the library looks for it:
// the one lookup that reads DBF, going on past a "(" left open.
TEST(ConnectionPassword, IsThePwdValueReadToItsSemicolonEvenPastAnOpenGroup) {
    struct Case {
        const char* connection;
        const char* password;
    };
    // The first PWD decides even when it is empty: "PWD=;PWD=second" gives "" and not "second". A
    // blank is enough to start the key, so the password is found inside what is also the DBF
    // value. The parentheses belong to the password, and with "(Secret;" the value ends at the
    // semicolon although the group never closes.
    const Case cases[] = {
        {"UID=dba;PWD=Secret9417;DBN=x", "Secret9417"},
        {"UID=dba;DBF=/data/ledger.db PWD=Secret9417;DBN=x", "Secret9417"},
        {"UID=dba;'pwd=Sec*ret'", "Sec*ret"},
        {"PWD=(Sec;ret);DBN=x", "(Sec;ret)"},
        {"PWD=(Secret;DBN=x", "(Secret"},
        {"PWD=;PWD=second", ""},
        {"DBF=C:\\PWD=x.db", ""},
        {"UID=dba", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.connection);
        EXPECT_EQ(KarvelHost::ConnectionPassword(test.connection), test.password);
    }
    // The same string gives "" under the default in the ConnectionValue cases. With GoesOn the
    // open group no longer voids the value, which is then read up to the semicolon.
    EXPECT_EQ(KarvelHost::ConnectionValue("DBF=C:\\(a;b.db", "DBF", KarvelHost::OpenGroup::GoesOn), "C:\\(a");
}

// The path is read only for a file on another machine; on this one a DBF
// that names another file is what the tools unload.
TEST(UnusedDatabaseWarning, IsGivenWhenTheToolsUnloadAnotherFileThanTheOneNamed) {
    struct Case {
        const char* connection;
        const char* databasePath;
        bool onThisMachine;
        const char* warning;
    };
    // An empty warning means that none is due: the file lies on another machine, the connection
    // names no DBF, or both paths differ only in the case of letters. Where the DBF value is
    // shown, a password such as Secret9417 is masked even as a folder in the path. In "/data/(a)
    // PWD=(Secret9417" the second group stays open, so the value must be read past it for the
    // warning to appear, and the mask covers the parenthesis too.
    const Case cases[] = {
        {"UID=dba;DBF=C:\\old\\books.db", "C:\\data\\books.db", true,
         "warning: --database has no effect: C:\\data\\books.db lies on this machine, where the tools unload the "
         "connection string's DBF, C:\\old\\books.db"},
        {"UID=dba;DBF=C:\\old\\books.db", "\\\\ledger\\data\\books.db", false, ""},
        {"UID=dba;DBF=c:\\DATA\\books.db", "C:\\data\\books.db", true, ""},
        {"UID=dba;ENG=old;DBN=books", "C:\\data\\books.db", true, ""},
        // A blank in place of the ";" before PWD makes the password part of
        // the DBF value; the warning shows it masked.
        {"UID=dba;DBF=/data/ledger.db PWD=Secret9417;DBN=x", "/data/books.db", true,
         "warning: --database has no effect: /data/books.db lies on this machine, where the tools unload the "
         "connection string's DBF, /data/ledger.db PWD=****"},
        {"UID=dba;PWD=Secret9417;DBF=/data/Secret9417/ledger.db", "/data/books.db", true,
         "warning: --database has no effect: /data/books.db lies on this machine, where the tools unload the "
         "connection string's DBF, /data/****/ledger.db"},
        {"DBF=/data/(a) PWD=(Secret9417;DBN=x", "/data/books.db", true,
         "warning: --database has no effect: /data/books.db lies on this machine, where the tools unload the "
         "connection string's DBF, /data/(a) PWD=****"},
        // A short password is masked as a value alone: "sql" stays in "mysql".
        {"PWD=sql;DBF=C:\\mysql\\reload.db", "C:\\data\\books.db", true,
         "warning: --database has no effect: C:\\data\\books.db lies on this machine, where the tools unload the "
         "connection string's DBF, C:\\mysql\\reload.db"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.connection);
        EXPECT_EQ(KarvelHost::UnusedDatabaseWarning(test.connection, test.databasePath, test.onThisMachine),
                  test.warning);
    }
}

// What a console reads: on Windows the text in the console's code page,
// whatever that is; on Linux the text as it is.
TEST(ToCodePage, GivesTheTextAsAConsoleOfThatCodePageReadsIt) {
    const KarvelHostTesting::SystemCharacters system = KarvelHostTesting::TheSystemCharacters();
    // Skips the whole test, not a single case, because the text that most of the checks share
    // contains the character the system cannot supply.
    if (!system.skipReason.empty())
        GTEST_SKIP() << system.skipReason;
    const std::string text = "C:\\caf" + system.eAcute + ".db";
    // The same text is converted twice, to show that the target code page decides the bytes: 65001
    // is the number of UTF-8, where the character takes the two bytes C3 A9. Plain ASCII and the
    // empty text must come through unchanged.
    EXPECT_EQ(KarvelHost::ToCodePage(text, 437), "C:\\caf" + system.eAcuteInCodePage437 + ".db");
    EXPECT_EQ(KarvelHost::ToCodePage(text, 65001), "C:\\caf\xC3\xA9.db");
    EXPECT_EQ(KarvelHost::ToCodePage("C:\\data", 437), "C:\\data");
    EXPECT_EQ(KarvelHost::ToCodePage("", 437), "");
}

} // namespace
