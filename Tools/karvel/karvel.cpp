// karvel.cpp - a small host of Karvel.dll, for trying it by hand and from scripts.
#include "Batch.h"
#include "BatchSystem.h"
#include "CommandLine.h"
#include "Connection.h"
#include "DiagnosticHooks.h"
#include "InstallCheck.h"
#include "Interrupt.h"
#include "KarvelModules.h"
#include "KarvelTexts.h"
#include "Report.h"
#include "SystemText.h"
#include "Terminal.h"
#include "UnloadProgress.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace KarvelHost;

enum ExitCode {
    kExitSucceeded = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitOutputFailed = 3,
    kExitInterrupted = 130,
};

// Collects the diagnostics made while it lives, and prints those that the
// text output shows above the status line as they come, when given one. The
// status report that ends each operation is left out: the returned status is
// reported on its own. Without hooks it collects nothing. Each comes with
// the password masked, for the text output and the JSON alike.
//
// Unless verbose, the newest line shown is held back until the next one
// comes or the call has ended: a failure's cause is most often the tools'
// last message, and the cause line should be the one place that tells it.
class DiagnosticCollector {
public:
    DiagnosticCollector(const DiagnosticHooks& hooks, StatusLine* printTo, bool verbose, std::string password)
        : m_hooks(hooks), m_printTo(printTo), m_verbose(verbose), m_password(std::move(password)) {
        if (m_hooks.add)
            m_hooks.add(&Observe, this);
    }
    ~DiagnosticCollector() {
        if (m_hooks.remove)
            m_hooks.remove(&Observe, this);
    }
    DiagnosticCollector(const DiagnosticCollector&) = delete;
    DiagnosticCollector& operator=(const DiagnosticCollector&) = delete;

    std::vector<Diagnostic> Diagnostics() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_diagnostics;
    }

    // Prints the line held back, unless it says no more than `cause`; an
    // empty cause prints it whatever it says.
    void ReleaseHeld(const Cause& cause) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_held && !Restates(*m_held, cause))
            PrintLocked(*m_held);
        m_held.reset();
    }

private:
    // Called on the thread that made the diagnostic: the unload's tools
    // report from the runner's worker thread while the caller waits.
    static void Observe(const VemoStandIn::Diagnostic& d, void* context) {
        if (d.kind == VemoStandIn::DiagnosticKind::Status)
            return;
        auto* collector = static_cast<DiagnosticCollector*>(context);
        Diagnostic copy = WithPasswordMasked(VemoStandIn::Record(d), collector->m_password);
        std::lock_guard<std::mutex> lock(collector->m_mutex);
        if (collector->m_printTo && IsShown(copy, collector->m_verbose)) {
            if (collector->m_verbose) {
                collector->PrintLocked(copy);
            } else {
                if (collector->m_held)
                    collector->PrintLocked(*collector->m_held);
                collector->m_held = copy;
            }
        }
        collector->m_diagnostics.push_back(copy);
    }

    void PrintLocked(const Diagnostic& diagnostic) {
        std::string line = DiagnosticLine(diagnostic, m_verbose) + "\n";
        m_printTo->WriteAbove([&](std::FILE* stream) { WriteText(stream, line); });
    }

    const DiagnosticHooks m_hooks;
    StatusLine* const m_printTo;
    const bool m_verbose;
    const std::string m_password;
    mutable std::mutex m_mutex;
    std::vector<Diagnostic> m_diagnostics;
    std::optional<Diagnostic> m_held;
};

// Runs the call, with the progress line shown while it runs when there is a
// line to show it on and a folder to watch.
CallStatus CallWithProgress(const std::function<CallStatus()>& call, StatusLine* progressLine,
                            const std::vector<std::filesystem::path>& watched) {
    std::optional<UnloadProgress> progress;
    if (progressLine && !watched.empty())
        progress.emplace(*progressLine, DirectoryGrowth(watched));
    return call();
}

// One line of text, as the stream's reader reads it.
void Say(std::FILE* stream, const std::string& line) {
    WriteText(stream, line + "\n");
}

int UsageError(const std::string& problem, const std::string& hintTopic) {
    Say(stderr, "karvel: " + problem);
    Say(stderr, HintLine(hintTopic));
    return kExitUsage;
}

// A write that failed on either stream decides the exit status, whatever
// the run did: whoever reads the output would miss part of it, a failure's
// cause or a usage error's hint included.
int Finish(int code) {
    bool outputFailed = std::fflush(stdout) != 0 || WriteFailed(stdout);
    if (outputFailed)
        std::fprintf(stderr, "karvel: cannot write standard output: %s\n", std::strerror(errno));
    bool errorsFailed = std::fflush(stderr) != 0 || WriteFailed(stderr);
    return outputFailed || errorsFailed ? kExitOutputFailed : code;
}

// What comes before the operation, the connection string's prompt and the
// loading of the modules, run with Ctrl-C watched: an operator who cancels
// must not see the unload go on, nor a script its next step. Unwatched,
// Ctrl-C ends the program without a word, and under Wine with status 0.
template <typename Work>
auto Interruptible(Work work) {
    InterruptWatch interrupts([] {
        Say(stderr, "karvel: interrupted");
        std::fflush(stderr);
        EndProcess(kExitInterrupted);
    });
    return work();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One operation, ready to run: the call, what to say of it, and the folders
// it writes into.
struct Operation {
    std::function<CallStatus()> call;
    std::string what; // "unload of C:\data\books.db", for the interrupt's line
    Outcome outcome;
    std::vector<std::filesystem::path> watched;
    // Called after the call, to fill in what the outcome tells of the files.
    std::function<void(Outcome&)> afterwards;
    // Why the tools could not be run, asked when the call failed without
    // a word from them; "" when nothing stops them.
    std::function<std::string()> toolsProblem;
};

Operation PrepareUnload(const Request& request, const KarvelModules& modules, const std::string& connection) {
    Operation operation;
    operation.what = "unload of " + request.databasePath + " into " + request.reloadDirectory;
    operation.outcome.operation = "unload";
    operation.outcome.reloadScript = PrintedPath(request.reloadDirectory + KarvelTexts::kReloadScriptName);
    operation.outcome.unloadDirectory = request.unloadDirectory;
    operation.call = [&request, &modules, connection] {
        return modules.Unload(request.reloadDirectory, request.unloadDirectory, connection, request.databasePath);
    };
    std::filesystem::path unloadFolder = ToolsPath(request.unloadDirectory);
    operation.watched = {ToolsPath(request.reloadDirectory), unloadFolder};
    FileTimes before = FilesIn(unloadFolder);
    operation.afterwards = [before, unloadFolder](Outcome& outcome) {
        std::filesystem::path script = ToolsPath(outcome.reloadScript);
        std::error_code error;
        std::uintmax_t bytes = std::filesystem::file_size(script, error);
        if (!error)
            outcome.reloadScriptBytes = bytes;
        outcome.dataFiles = CountWrittenFiles(before, FilesIn(unloadFolder), script);
    };
    operation.toolsProblem = [&modules] { return modules.UnloadToolsProblem(); };
    return operation;
}

Operation PrepareRenameLog(const Request& request, const KarvelModules& modules) {
    Operation operation;
    operation.what = "rename-log of " + request.databaseFile;
    operation.outcome.operation = "rename-log";
    operation.outcome.databaseFile = request.databaseFile;
    operation.outcome.logName = LogNameOf(request.databaseFile);
    operation.call = [&request, &modules] { return modules.RenameLog(request.databaseFile); };
    return operation;
}

// Runs the operation and tells what it did, with `password` masked in
// whatever the library reports.
int Run(const Request& request, const KarvelModules& modules, Operation operation, const std::string& password) {
    StatusLine statusLine(stderr, [] { return TerminalColumns(stderr); });
    DiagnosticCollector collector(FindDiagnosticHooks(modules.Utilities()), request.json ? nullptr : &statusLine,
                                  request.verbose, password);
    const auto start = std::chrono::steady_clock::now();
    InterruptWatch interrupts([&] {
        collector.ReleaseHeld(Cause{});
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", SecondsSince(start));
        std::string line = "karvel: interrupted: " + operation.what + ", after " + seconds;
        statusLine.WriteLast([&](std::FILE* stream) { Say(stream, line); });
        std::fflush(stdout);
        EndProcess(kExitInterrupted);
    });
    bool showProgress = IsTerminal(stderr);
    CallStatus status = WithPasswordMasked(
        CallWithProgress(operation.call, showProgress ? &statusLine : nullptr, operation.watched), password);
    Outcome& outcome = operation.outcome;
    outcome.seconds = SecondsSince(start);
    bool succeeded = status.Succeeded();
    if (succeeded && operation.afterwards)
        operation.afterwards(outcome);

    std::vector<Diagnostic> diagnostics = collector.Diagnostics();
    Cause cause = succeeded ? Cause{} : FailureCause(status, diagnostics, operation.toolsProblem);
    collector.ReleaseHeld(cause);
    if (request.json) {
        std::string text = ToJson(outcome, status, cause, diagnostics)
                               .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        std::printf("%s\n", text.c_str());
    } else if (succeeded) {
        Say(stdout, SuccessLine(outcome));
    } else {
        for (const std::string& line : FailureLines(outcome, status, cause))
            Say(stderr, line);
    }
    return succeeded ? kExitSucceeded : kExitFailed;
}

// The install's checks, from the files alone: nothing is loaded, so that a
// module the loader would refuse is named rather than met.
int RunCheckInstall(const Request& request) {
    std::string unavailable;
    InstallLookup lookup = SystemInstallLookup(unavailable);
    if (!unavailable.empty()) {
        Say(stderr, "karvel: " + unavailable);
        return kExitUsage;
    }
    std::vector<InstallCheck> checks = CheckInstall(lookup, OpenChoices());
    if (request.json) {
        std::string text =
            InstallCheckJson(checks).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        std::printf("%s\n", text.c_str());
    } else {
        for (const std::string& line : InstallCheckLines(checks))
            Say(stdout, line);
    }
    return InstallFits(checks) ? kExitSucceeded : kExitFailed;
}

int Main(const std::vector<std::string>& words) {
    ParsedCommandLine parsed = ParseCommandLine(words);
    if (!parsed.problem.empty())
        return UsageError(parsed.problem, parsed.hintTopic);
    const Request& request = parsed.request;
    if (request.command == Command::Help) {
        WriteText(stdout, HelpText(request.helpTopic));
        return kExitSucceeded;
    }
    if (request.command == Command::Version) {
        Say(stdout, std::string("karvel ") + KARVEL_VERSION);
        return kExitSucceeded;
    }
    if (request.command == Command::CheckInstall)
        return RunCheckInstall(request);
    // The batch loads no module: each of its unloads is a process of this
    // program, which loads them.
    if (request.command == Command::Batch)
        return RunBatch(request, OwnProgramPath());
    if (request.command == Command::BatchReport)
        return RunBatchReport(request);

    // What can be refused is refused before any module is loaded.
    std::string connection;
    if (request.command == Command::Unload) {
        std::error_code error;
        if (!std::filesystem::is_directory(ToolsPath(request.reloadDirectory), error))
            return UsageError("unload: --reload-dir names no folder: " + request.reloadDirectory, "unload");
        ConnectionText text =
            Interruptible([&] { return ReadConnection(request, std::getenv(kConnectionVariable), stdin); });
        if (!text.problem.empty())
            return UsageError("unload: " + text.problem, "unload");
        if (request.hasConnection && GivesPassword(text.text))
            Say(stderr, std::string("karvel: warning: a password given with --connection can be read by other users "
                                    "in the list of processes; use --connection-file or ") +
                            kConnectionVariable);
        connection = text.text;
    }

    KarvelModules modules;
    std::string problem;
    if (!Interruptible([&] { return modules.Load(problem); })) {
        Say(stderr, "karvel: " + problem);
        return kExitUsage;
    }
    if (request.command == Command::Unload) {
        std::string warning = UnusedDatabaseWarning(connection, request.databasePath,
                                                    modules.PathIsOnThisMachine(request.databasePath) == 1);
        if (!warning.empty())
            Say(stderr, "karvel: " + warning);
    }
    Operation operation = request.command == Command::Unload ? PrepareUnload(request, modules, connection)
                                                             : PrepareRenameLog(request, modules);
    return Run(request, modules, std::move(operation), ConnectionPassword(connection));
}

} // namespace

int main(int argc, char** argv) {
    return Finish(Main(std::vector<std::string>(argv + 1, argv + argc)));
}
