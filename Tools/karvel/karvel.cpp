// karvel.cpp - a small host of Karvel.dll, for trying it by hand and from scripts.
#include "DiagnosticHooks.h"
#include "Karvel.h"
#include "RecordedDiagnostic.h"
#include "Status.h"
#include "UnloadProgress.h"
#include "VemoStandIn.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: karvel [--json] rename-log DATABASE_FILE\n"
    "       karvel [--json] unload --reload-dir DIR --unload-dir DIR --connection TEXT --database PATH\n"
    "       karvel --version\n"
    "\n"
    "  rename-log DATABASE_FILE  give the database a transaction log named after\n"
    "                            the file, with the suffix .TLG\n"
    "  unload                    unload the database into DIR\\reload.sql (--reload-dir),\n"
    "                            with the tools' unload directory --unload-dir, the\n"
    "                            connection string --connection and the database\n"
    "                            file's path --database\n"
    "  --json                    print one JSON object instead of text\n"
    "  --help                    print this text\n"
    "  --version                 print the program's version\n"
    "\n"
    "Prints each diagnostic the library reports during the call as it comes,\n"
    "then the status it returned. Exit status: 0 success, 1 failure status,\n"
    "2 usage error. Only the stand-in utility library reports diagnostics to\n"
    "the program: with the maker's own, the status comes alone.\n"
    "\n"
    "While an unload runs, a line on the terminal shows the time so far and the\n"
    "bytes written into the two directories, and is cleared when it ends; it is\n"
    "left out with --json or when standard output is not a terminal.\n";

enum ExitCode { kExitSucceeded = 0, kExitFailed = 1, kExitUsage = 2 };

using VemoStandIn::KindName;
using Diagnostic = VemoStandIn::RecordedDiagnostic;

void PrintDiagnostic(std::FILE* stream, const Diagnostic& d) {
    std::fprintf(stream, "%s %s(%ld) %s [level %d, event %d]", KindName(d.kind), d.file.c_str(), d.line,
                 d.function.c_str(), d.level, d.eventType);
    if (d.kind == VemoStandIn::DiagnosticKind::Assert)
        std::fprintf(stream, d.failed ? " failed" : " held");
    std::fprintf(stream, ": %s\n", d.message.c_str());
}

// Collects the diagnostics made while it lives, and prints each above the
// status line as it comes when given one. The status report that ends each
// operation is left out: the returned status is printed on its own. Without
// hooks it collects nothing.
class DiagnosticCollector {
public:
    DiagnosticCollector(const KarvelHost::DiagnosticHooks& hooks, KarvelHost::StatusLine* printTo)
        : m_hooks(hooks), m_printTo(printTo) {
        if (m_hooks.add)
            m_hooks.add(&Observe, this);
    }
    ~DiagnosticCollector() {
        if (m_hooks.remove)
            m_hooks.remove(&Observe, this);
    }
    DiagnosticCollector(const DiagnosticCollector&) = delete;
    DiagnosticCollector& operator=(const DiagnosticCollector&) = delete;

    const std::vector<Diagnostic>& Diagnostics() const { return m_diagnostics; }

private:
    // Called on the thread that made the diagnostic: the unload's tools
    // report from the runner's worker thread while the caller waits.
    static void Observe(const VemoStandIn::Diagnostic& d, void* context) {
        if (d.kind == VemoStandIn::DiagnosticKind::Status)
            return;
        auto* collector = static_cast<DiagnosticCollector*>(context);
        Diagnostic copy = VemoStandIn::Record(d);
        std::lock_guard<std::mutex> lock(collector->m_mutex);
        if (collector->m_printTo)
            collector->m_printTo->WriteAbove([&](std::FILE* stream) { PrintDiagnostic(stream, copy); });
        collector->m_diagnostics.push_back(copy);
    }

    const KarvelHost::DiagnosticHooks m_hooks;
    KarvelHost::StatusLine* const m_printTo;
    std::mutex m_mutex;
    std::vector<Diagnostic> m_diagnostics;
};

nlohmann::ordered_json ToJson(const Diagnostic& d) {
    nlohmann::ordered_json json = {
        {"kind", KindName(d.kind)}, {"level", d.level},         {"event", d.eventType},
        {"file", d.file},           {"line", d.line},           {"function", d.function},
        {"signature", d.signature}, {"message", d.message},
    };
    if (d.kind == VemoStandIn::DiagnosticKind::Assert)
        json["failed"] = d.failed;
    return json;
}

nlohmann::ordered_json ToJson(const Util::Status& status, const std::vector<Diagnostic>& diagnostics) {
    nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
    for (int i = 0; i < status.GetAttributeCount(); ++i) {
        if (status.GetAttributeType(i) == Util::Status::AttributeNumber)
            attributes[status.GetAttributeName(i)] = status.GetAttributeNumber(i);
        else
            attributes[status.GetAttributeName(i)] = status.GetAttributeText(i);
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Diagnostic& d : diagnostics)
        list.push_back(ToJson(d));
    return {
        {"code", status.GetCode()},
        {"message", status.GetMessageText()},
        {"attributes", attributes},
        {"diagnostics", list},
    };
}

void PrintStatus(const Util::Status& status) {
    std::printf("status %ld: %s\n", status.GetCode(), status.GetMessageText());
    for (int i = 0; i < status.GetAttributeCount(); ++i) {
        if (status.GetAttributeType(i) == Util::Status::AttributeNumber)
            std::printf("  %s = %d\n", status.GetAttributeName(i), status.GetAttributeNumber(i));
        else
            std::printf("  %s = \"%s\"\n", status.GetAttributeName(i), status.GetAttributeText(i));
    }
}

// Runs the call, with the progress line shown while it runs when there is a
// line to show it on and a directory to watch.
Util::Status CallWithProgress(const std::function<Util::Status()>& call, KarvelHost::StatusLine* progressLine,
                              const std::vector<std::filesystem::path>& watched) {
    std::optional<KarvelHost::UnloadProgress> progress;
    if (progressLine && !watched.empty())
        progress.emplace(*progressLine, KarvelHost::DirectoryGrowth(watched));
    return call();
}

int UsageError(const std::string& problem) {
    std::fprintf(stderr, "karvel: %s\n\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// The words after the command, as `--name value` pairs, each of `names` once.
bool ReadOptions(const std::vector<std::string>& words, const std::vector<std::string>& names,
                 std::map<std::string, std::string>& options, std::string& problem) {
    for (size_t i = 1; i < words.size(); i += 2) {
        if (std::find(names.begin(), names.end(), words[i]) == names.end()) {
            problem = "unknown option for " + words[0] + ": " + words[i];
            return false;
        }
        if (i + 1 >= words.size()) {
            problem = words[i] + " needs a value";
            return false;
        }
        options[words[i]] = words[i + 1];
    }
    for (const std::string& name : names) {
        if (options.count(name) == 0) {
            problem = words[0] + " needs " + name;
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--json")
            json = true;
        else if (word == "--help")
            return std::fputs(kUsage, stdout), kExitSucceeded;
        else if (word == "--version")
            return std::printf("karvel %s\n", KARVEL_VERSION), kExitSucceeded;
        else
            words.push_back(word);
    }
    if (words.empty())
        return UsageError("no command given");

    std::function<Util::Status()> call;
    std::vector<std::filesystem::path> written; // the directories the call writes into
    if (words[0] == "rename-log") {
        if (words.size() != 2)
            return UsageError("rename-log takes one DATABASE_FILE");
        std::string databaseFile = words[1];
        call = [databaseFile] { return Karvel::RenamePreSA10TransactionLog(databaseFile.c_str()); };
    } else if (words[0] == "unload") {
        std::map<std::string, std::string> options;
        std::string problem;
        if (!ReadOptions(words, {"--reload-dir", "--unload-dir", "--connection", "--database"}, options, problem))
            return UsageError(problem);
        call = [options] {
            Util::TString<> reloadDirectory(options.at("--reload-dir").c_str());
            Util::TString<> unloadDirectory(options.at("--unload-dir").c_str());
            Util::TString<> connectionString(options.at("--connection").c_str());
            Util::TString<> databasePath(options.at("--database").c_str());
            return Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connectionString, databasePath);
        };
        written = {KarvelHost::ToolsDirectoryPath(options.at("--reload-dir")),
                   KarvelHost::ToolsDirectoryPath(options.at("--unload-dir"))};
    } else {
        return UsageError("unknown command: " + words[0]);
    }

    KarvelHost::StatusLine statusLine(stdout);
    // The hooks live in the utility library the program links, whichever
    // build of it is installed; Util::Status is part of every build.
    KarvelHost::DiagnosticHooks hooks =
        KarvelHost::FindDiagnosticHooks(reinterpret_cast<const void*>(&Util::Status::GetSucceeded));
    DiagnosticCollector collector(hooks, json ? nullptr : &statusLine);
    bool showProgress = !json && KarvelHost::IsTerminal(stdout);
    Util::Status status = CallWithProgress(call, showProgress ? &statusLine : nullptr, written);

    if (json) {
        std::string text = ToJson(status, collector.Diagnostics())
                               .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        std::printf("%s\n", text.c_str());
    } else {
        PrintStatus(status);
    }
    return status.GetCode() == 0 ? kExitSucceeded : kExitFailed;
}
