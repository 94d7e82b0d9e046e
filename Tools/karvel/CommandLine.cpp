// CommandLine.cpp - the words of the command line, read by getopt_long in
// two passes: the program's options up to the command, then the command's
// own options and operands.
#include "CommandLine.h"

#include "Connection.h"

#include <getopt.h>

#include <map>

namespace KarvelHost {

namespace {

// getopt_long's answers for long options: above every character, so that a
// short option's character never passes for one (see ProblemOf).
enum OptionId : int {
    kJson = 256,
    kVerbose,
    kHelp,
    kVersion,
    kReloadDirectory,
    kUnloadDirectory,
    kDatabase,
    kConnection,
    kConnectionFile,
    kJobs,
    kFailFast,
    kJournal,
    kShard,
    kManifestFormat,
};

// The options that more than one table holds, each written once.
constexpr option kJsonOption = {"json", no_argument, nullptr, kJson};
constexpr option kVerboseOption = {"verbose", no_argument, nullptr, kVerbose};
constexpr option kHelpOption = {"help", no_argument, nullptr, kHelp};
// Each table ends with it, as getopt_long wants.
constexpr option kEndOfOptions = {nullptr, 0, nullptr, 0};

const option kProgramOptions[] = {
    kJsonOption, kVerboseOption, kHelpOption, {"version", no_argument, nullptr, kVersion}, kEndOfOptions,
};

const option kRenameLogOptions[] = {kJsonOption, kVerboseOption, kHelpOption, kEndOfOptions};

const option kUnloadOptions[] = {
    kJsonOption,
    kVerboseOption,
    kHelpOption,
    {"reload-dir", required_argument, nullptr, kReloadDirectory},
    {"unload-dir", required_argument, nullptr, kUnloadDirectory},
    {"database", required_argument, nullptr, kDatabase},
    {"connection", required_argument, nullptr, kConnection},
    {"connection-file", required_argument, nullptr, kConnectionFile},
    kEndOfOptions,
};

const option kCheckInstallOptions[] = {kJsonOption, kHelpOption, kEndOfOptions};

const option kBatchOptions[] = {
    kJsonOption,
    kHelpOption,
    {"jobs", required_argument, nullptr, kJobs},
    {"fail-fast", no_argument, nullptr, kFailFast},
    {"journal", required_argument, nullptr, kJournal},
    {"shard", required_argument, nullptr, kShard},
    {"manifest-format", required_argument, nullptr, kManifestFormat},
    {"connection-file", required_argument, nullptr, kConnectionFile},
    // Known only to be refused: without it getopt_long would take
    // --connection TEXT, as unload has it, for --connection-file, and the
    // message about the file would show the text and its password.
    {"connection", required_argument, nullptr, kConnection},
    kEndOfOptions,
};

const option kBatchReportOptions[] = {kJsonOption, kHelpOption, kEndOfOptions};

const option kNoOptions[] = {kEndOfOptions};

std::string OptionName(const option* options, int id) {
    for (const option* o = options; o->name != nullptr; ++o) {
        if (o->val == id)
            return std::string("--") + o->name;
    }
    return "-" + std::string(1, static_cast<char>(id));
}

// The words as getopt_long takes them: a writable array, with a name in
// front where a program's name would be, and a null after the last. Every
// pass starts getopt_long afresh.
class OptionReader {
public:
    OptionReader(std::vector<std::string> words, const char* shortOptions, const option* options)
        : m_words(std::move(words)), m_shortOptions(shortOptions), m_options(options) {
        m_words.insert(m_words.begin(), "karvel");
        for (std::string& word : m_words)
            m_argv.push_back(&word[0]);
        m_argv.push_back(nullptr);
        // 0 has both glibc and MinGW-w64 start over, forgetting any earlier
        // pass; opterr 0 keeps getopt_long's own messages off.
        optind = 0;
        opterr = 0;
    }

    // The next option's id, or -1 after the last.
    int Next() {
        return getopt_long(static_cast<int>(m_argv.size()) - 1, m_argv.data(), m_shortOptions, m_options, nullptr);
    }
    const char* Value() const { return optarg; }

    // The operands: what follows the options once getopt_long is done,
    // moved behind them where they were among them.
    std::vector<std::string> Rest() const {
        std::vector<std::string> rest;
        for (int i = optind; m_argv[i] != nullptr; ++i)
            rest.emplace_back(m_argv[i]);
        return rest;
    }

    // Why getopt_long answered '?' or ':'.
    std::string ProblemOf(int answer) const {
        // MinGW-w64's getopt_long also answers ':' for a value given to an
        // option that takes none; glibc's answers '?'.
        if (answer == ':')
            return OptionName(m_options, optopt) + (TakesValue(optopt) ? " needs a value" : " takes no value");
        // An unknown short option comes as its character; a known long one
        // given a value it does not take, as its id; an unknown long one as
        // 0, with the word just behind optind.
        if (optopt > 0 && optopt < 256)
            return "unknown option -" + std::string(1, static_cast<char>(optopt));
        if (optopt >= 256)
            return OptionName(m_options, optopt) + " takes no value";
        std::string word = m_argv[optind - 1];
        return "unknown option " + word.substr(0, word.find('='));
    }

private:
    bool TakesValue(int id) const {
        for (const option* o = m_options; o->name != nullptr; ++o) {
            if (o->val == id)
                return o->has_arg != no_argument;
        }
        return false;
    }

    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
    const char* m_shortOptions;
    const option* m_options;
};

ParsedCommandLine Problem(std::string problem, std::string hintTopic) {
    ParsedCommandLine parsed;
    parsed.problem = std::move(problem);
    parsed.hintTopic = std::move(hintTopic);
    return parsed;
}

ParsedCommandLine Parsed(Request request) {
    ParsedCommandLine parsed;
    parsed.request = std::move(request);
    return parsed;
}

// Counts each option, so that one given twice is refused: which of two
// values was meant cannot be told.
class SeenOptions {
public:
    // False when `id` was seen before.
    bool Add(int id) { return ++m_counts[id] == 1; }
    bool Has(int id) const { return m_counts.count(id) != 0; }

private:
    std::map<int, int> m_counts;
};

ParsedCommandLine ParseUnload(Request request, const SeenOptions& seen, const std::vector<std::string>& rest) {
    const std::string hint = "unload";
    if (!rest.empty())
        return Problem("unload takes no operand: " + rest.front(), hint);
    if (request.hasConnection && request.hasConnectionFile)
        return Problem("unload: give --connection or --connection-file, not both", hint);
    // An empty folder would have the tools write into the root of the
    // current drive, and call that a success.
    const struct {
        const std::string& value;
        int id;
    } required[] = {
        {request.reloadDirectory, kReloadDirectory},
        {request.unloadDirectory, kUnloadDirectory},
        {request.databasePath, kDatabase},
    };
    for (const auto& option : required) {
        const std::string name = OptionName(kUnloadOptions, option.id);
        if (!seen.Has(option.id))
            return Problem("unload needs " + name, hint);
        if (option.value.empty())
            return Problem("unload: " + name + " is empty", hint);
    }
    if (request.hasConnectionFile && request.connectionFile.empty())
        return Problem("unload: --connection-file is empty; - reads standard input", hint);
    return Parsed(std::move(request));
}

ParsedCommandLine ParseRenameLog(Request request, const std::vector<std::string>& rest) {
    if (rest.size() != 1)
        return Problem("rename-log takes one DATABASE_FILE", "rename-log");
    if (rest.front().empty())
        return Problem("rename-log: DATABASE_FILE is empty", "rename-log");
    request.databaseFile = rest.front();
    return Parsed(std::move(request));
}

// A whole number from `low` to `high`, written in decimal digits alone.
bool ReadNumber(const std::string& text, unsigned low, unsigned high, unsigned& number) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = static_cast<unsigned>(std::stoul(text));
    return number >= low && number <= high;
}

// The values that batch's options take, each read where it is given.
std::string ReadBatchValue(Request& request, int id, const std::string& value) {
    if (id == kJobs && !ReadNumber(value, 1, 256, request.jobs))
        return "--jobs takes a number from 1 to 256, not " + value;
    if (id == kShard) {
        size_t slash = value.find('/');
        if (slash == std::string::npos || !ReadNumber(value.substr(slash + 1), 1, 100000, request.shardCount) ||
            !ReadNumber(value.substr(0, slash), 0, request.shardCount - 1, request.shardIndex))
            return "--shard takes K/N, N shards and K from 0 to N-1, not " + value;
    }
    if (id == kManifestFormat) {
        if (value != "tsv" && value != "jsonl")
            return "--manifest-format is tsv or jsonl, not " + value;
        request.jsonLinesManifest = value == "jsonl";
    }
    if (id == kJournal && value.empty())
        return "--journal is empty";
    if (id == kConnection)
        return "takes no --connection: a batch reads its connection strings from connection files "
               "(--connection-file, a connectionFile column) or " +
               std::string(kConnectionVariable);
    if (id == kConnectionFile && value.empty())
        return "--connection-file is empty; - reads standard input";
    return "";
}

ParsedCommandLine ParseBatch(Request request, const std::vector<std::string>& rest) {
    if (rest.size() != 1)
        return Problem("batch takes one MANIFEST", "batch");
    if (rest.front().empty())
        return Problem("batch: MANIFEST is empty", "batch");
    request.manifest = rest.front();
    return Parsed(std::move(request));
}

ParsedCommandLine ParseBatchReport(Request request, const std::vector<std::string>& rest) {
    if (rest.empty())
        return Problem("batch-report takes one JOURNAL or more", "batch-report");
    request.journals = rest;
    return Parsed(std::move(request));
}

ParsedCommandLine ParseCheckInstall(Request request, const std::vector<std::string>& rest) {
    if (!rest.empty())
        return Problem("check-install takes no operand: " + rest.front(), "check-install");
    return Parsed(std::move(request));
}

ParsedCommandLine ParseHelp(Request request, const std::vector<std::string>& rest) {
    if (rest.size() > 1)
        return Problem("help takes at most one TOPIC", "");
    request.command = Command::Help;
    request.helpTopic = rest.empty() ? "" : rest.front();
    if (HelpText(request.helpTopic) == nullptr)
        return Problem("no help on " + request.helpTopic +
                           ": the topics are rename-log, unload, check-install, batch, batch-report and json",
                       "");
    return Parsed(std::move(request));
}

// The command's own options, then its operands.
ParsedCommandLine ParseCommand(Request request, SeenOptions& seen, const std::vector<std::string>& words) {
    const std::string name = words.front();
    const option* options = nullptr;
    if (name == "rename-log") {
        request.command = Command::RenameLog;
        options = kRenameLogOptions;
    } else if (name == "unload") {
        request.command = Command::Unload;
        options = kUnloadOptions;
    } else if (name == "check-install") {
        request.command = Command::CheckInstall;
        options = kCheckInstallOptions;
    } else if (name == "batch") {
        request.command = Command::Batch;
        options = kBatchOptions;
    } else if (name == "batch-report") {
        request.command = Command::BatchReport;
        options = kBatchReportOptions;
    } else if (name == "help") {
        options = kNoOptions;
    } else {
        return Problem("unknown command: " + name, "");
    }
    const std::string hint = name == "help" ? "" : name;

    const bool noVerbose =
        options == kCheckInstallOptions || options == kBatchOptions || options == kBatchReportOptions;
    const char* shortOptions = options == kNoOptions ? ":" : noVerbose ? ":h" : ":hv";
    OptionReader reader(std::vector<std::string>(words.begin() + 1, words.end()), shortOptions, options);
    for (int id; (id = reader.Next()) != -1;) {
        if (id == '?' || id == ':')
            return Problem(name + ": " + reader.ProblemOf(id), hint);
        if (id == 'h' || id == kHelp) {
            request.command = Command::Help;
            request.helpTopic = name;
            return Parsed(std::move(request));
        }
        if (id == 'v')
            id = kVerbose;
        if (!seen.Add(id))
            return Problem(name + ": " + OptionName(options, id) + " given twice", hint);
        const char* value = reader.Value();
        switch (id) {
        case kJson:
            request.json = true;
            break;
        case kVerbose:
            request.verbose = true;
            break;
        case kReloadDirectory:
            request.reloadDirectory = value;
            break;
        case kUnloadDirectory:
            request.unloadDirectory = value;
            break;
        case kDatabase:
            request.databasePath = value;
            break;
        case kConnection:
            request.hasConnection = true;
            request.connection = value;
            break;
        case kConnectionFile:
            request.hasConnectionFile = true;
            request.connectionFile = value;
            break;
        case kFailFast:
            request.failFast = true;
            break;
        case kJournal:
            request.journal = value;
            break;
        }
        if (request.command == Command::Batch) {
            std::string problem = ReadBatchValue(request, id, value ? value : "");
            if (!problem.empty())
                return Problem(name + ": " + problem, hint);
        }
    }
    std::vector<std::string> rest = reader.Rest();
    if (request.command == Command::RenameLog)
        return ParseRenameLog(std::move(request), rest);
    if (request.command == Command::Unload)
        return ParseUnload(std::move(request), seen, rest);
    if (request.command == Command::CheckInstall)
        return ParseCheckInstall(std::move(request), rest);
    if (request.command == Command::Batch)
        return ParseBatch(std::move(request), rest);
    if (request.command == Command::BatchReport)
        return ParseBatchReport(std::move(request), rest);
    return ParseHelp(std::move(request), rest);
}

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& words) {
    Request request;
    SeenOptions seen;
    // "+": the first word that is no option is the command, and the options
    // after it are the command's. -V is --version, as in pg_dump and
    // mysqldump.
    OptionReader reader(words, "+:hvV", kProgramOptions);
    for (int id; (id = reader.Next()) != -1;) {
        if (id == '?' || id == ':')
            return Problem(reader.ProblemOf(id), "");
        if (id == 'h' || id == kHelp)
            return Parsed(Request{});
        if (id == 'V' || id == kVersion) {
            request.command = Command::Version;
            return Parsed(std::move(request));
        }
        if (id == 'v')
            id = kVerbose;
        if (!seen.Add(id))
            return Problem(OptionName(kProgramOptions, id) + " given twice", "");
        if (id == kJson)
            request.json = true;
        else
            request.verbose = true;
    }
    std::vector<std::string> rest = reader.Rest();
    if (rest.empty())
        return Problem("no command given", "");
    return ParseCommand(std::move(request), seen, rest);
}

} // namespace KarvelHost
