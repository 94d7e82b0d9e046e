// Report.h - what the program tells of a call: each diagnostic as it comes,
// then one line on success or the cause and the status on failure, or all of
// it as one JSON object.
#pragma once

#include "CallStatus.h"
#include "RecordedDiagnostic.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KarvelHost {

using Diagnostic = VemoStandIn::RecordedDiagnostic;

// Whether the text output shows the diagnostic: an assertion or a check
// that held only when verbose, and so the unload's closing lines (the tools'
// result and their last message), which the cause line tells. A status
// report never: the status that the call returns is shown on its own.
bool IsShown(const Diagnostic& diagnostic, bool verbose);

// "karvel: log: <message>"; verbose, with where it was made:
// "karvel: log src\karvel(194) ErrorCallBack [level 4, event 5]: <message>".
// A message of the tools shows as "karvel: tools: <their message>", without
// the words the library logs it with, which call every one an error: the
// tools also tell what they did, and on a success nothing they said was one.
// Verbose, it shows as the library logged it.
std::string DiagnosticLine(const Diagnostic& diagnostic, bool verbose);

// What the call did, beyond the status it returned.
struct Outcome {
    std::string operation; // "rename-log" or "unload"
    double seconds = 0;
    // rename-log
    std::string databaseFile;
    std::string logName;
    // unload
    std::string reloadScript; // as printed (PrintedPath)
    std::optional<std::uintmax_t> reloadScriptBytes;
    std::size_t dataFiles = 0;
    std::string unloadDirectory;
};

// The new log's name, by the library's rule (KarvelTexts.h).
std::string LogNameOf(const std::string& databaseFile);

// What made a call fail.
struct Cause {
    std::string text;      // "" when nothing tells
    std::string attribute; // the status attribute that told it, or ""
    // The tools' own message when the text holds one beside more, such as
    // their result: the words that their live messages repeat.
    std::string toolsMessage;
};

// The tools' message or the library's own text (KarvelExtendedErrorString),
// with the result that the unload logged when the tools gave one; else the
// tools' result, the unload's or DMExtendedError, with what it means where
// DBToolsResults.h tells it; else, for an unload that the tools left
// without a word, what `unloadToolsProblem` tells of their module; else the
// last assertion or check that failed. A call that returned no status ran
// out of memory, and says so.
Cause FailureCause(const CallStatus& status, const std::vector<Diagnostic>& diagnostics,
                   const std::function<std::string()>& unloadToolsProblem = nullptr);

// Whether the diagnostic says no more than the cause line: its message is
// the cause or the tools' message in it, or ends in one of them.
bool Restates(const Diagnostic& diagnostic, const Cause& cause);

// The status with `password` masked in its message and text attributes, and
// the diagnostic with it masked in its message (MaskPassword). The library
// masks the password that the tools got; the program masks the one typed,
// which the tools may not have got (a "(" left open), in case the library
// showed it.
CallStatus WithPasswordMasked(CallStatus status, const std::string& password);
Diagnostic WithPasswordMasked(Diagnostic diagnostic, const std::string& password);

// The line on standard output after a success.
std::string SuccessLine(const Outcome& outcome);

// The lines on standard error after a failure: the cause, the status code
// and message, then the attributes that did not give the cause; the cause
// alone when there is no status.
std::vector<std::string> FailureLines(const Outcome& outcome, const CallStatus& status, const Cause& cause);

// Everything, in UTF-8; see 'karvel help json'.
nlohmann::ordered_json ToJson(const Outcome& outcome, const CallStatus& status, const Cause& cause,
                              const std::vector<Diagnostic>& diagnostics);

} // namespace KarvelHost
