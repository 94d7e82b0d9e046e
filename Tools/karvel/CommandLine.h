// CommandLine.h - what the operator asked for: the command, its options and
// its operands, read the GNU way by getopt_long, and the help texts.
#pragma once

#include <string>
#include <vector>

namespace KarvelHost {

enum class Command { Help, Version, RenameLog, Unload, CheckInstall, Batch, BatchReport };

struct Request {
    Command command = Command::Help;
    // Help: "" for the program's own help, or a command's name, or "json".
    std::string helpTopic;
    bool json = false;
    bool verbose = false;

    // rename-log
    std::string databaseFile;

    // unload; the connection string comes from at most one of the two
    // options, or else from the environment.
    std::string reloadDirectory;
    std::string unloadDirectory;
    std::string databasePath;
    bool hasConnection = false;
    std::string connection;
    bool hasConnectionFile = false;
    std::string connectionFile;

    // batch; the connection file, when given, is the one above.
    std::string manifest;
    bool jsonLinesManifest = false;
    std::string journal; // "" for the default, beside the manifest
    unsigned jobs = 0;   // 0 for the default
    bool failFast = false;
    unsigned shardIndex = 0; // from 0
    unsigned shardCount = 1;

    // batch-report
    std::vector<std::string> journals;
};

struct ParsedCommandLine {
    Request request;
    // Empty when the words were understood; else one line that says why not.
    std::string problem;
    // The help that the problem's hint points to: a command, or "" for the
    // program's own.
    std::string hintTopic;
};

// Reads the words after the program's name. Options that apply to every
// command (--json, --verbose) may stand before the command or after it;
// --help and --version before it. Each option may be given once.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& words);

// The help on `topic` ("" for the program, a command's name, or "json");
// null for a topic there is no help on.
const char* HelpText(const std::string& topic);

// "Try 'karvel unload --help'." for "unload", "Try 'karvel --help'." for "".
std::string HintLine(const std::string& topic);

} // namespace KarvelHost
