// Report.cpp - the diagnostics, the outcome and the status, as text and as
// JSON.
#include "Report.h"

#include "DBToolsResults.h"
#include "KarvelTexts.h"
#include "Password.h"
#include "SystemText.h"
#include "UnloadProgress.h"

#include <cstdio>

namespace KarvelHost {

namespace {

using KarvelTexts::kRenameErrorAttribute;
using KarvelTexts::kUnloadErrorAttribute;
using VemoStandIn::DiagnosticKind;

// Turns what a library call leaves behind, its status and the diagnostics recorded on the way,
// into lines of text or one JSON object. FailureCause boils status and diagnostics down to one
// Cause; FailureLines, Restates and ToJson take that Cause, so that the outputs agree and a reason
// already given need not be told twice. Nothing here keeps state between calls. None of the
// functions that build output mask anything, so WithPasswordMasked has to be applied to the status
// and the diagnostics before they are passed on. Texts stay in the system's code page until ToJson
// converts them.
constexpr char kNoStatus[] = "out of memory: the library returned no status";

bool Held(const Diagnostic& diagnostic) {
    return (diagnostic.kind == DiagnosticKind::Assert || diagnostic.kind == DiagnosticKind::Verify) &&
           !diagnostic.failed;
}

std::string WhatItIs(const Diagnostic& diagnostic) {
    switch (diagnostic.kind) {
    case DiagnosticKind::Assert:
        return diagnostic.failed ? "assertion failed" : "assertion held";
    case DiagnosticKind::Verify:
        return diagnostic.failed ? "check failed" : "check held";
    case DiagnosticKind::Log:
    case DiagnosticKind::Status:
        break;
    }
    return VemoStandIn::KindName(diagnostic.kind);
}

// A message may end in a line break of its own; a line ends in one already.
std::string Trimmed(std::string text) {
    // Takes off a whole run of breaks, "done\r\n\n" giving "done"; breaks inside the message stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// The quotes tell the text "5" from the number 5; quotes inside the text are not escaped.
std::string AttributeText(const StatusAttribute& attribute) {
    if (!attribute.isText)
        return std::to_string(attribute.number);
    return "\"" + attribute.text + "\"";
}

// The texts go through ToUtf8 because the JSON library throws when it dumps a string that is not
// valid UTF-8.
nlohmann::ordered_json ToJson(const Diagnostic& d) {
    nlohmann::ordered_json json = {
        {"kind", KindName(d.kind)},
        {"level", d.level},
        {"event", d.eventType},
        {"file", ToUtf8(d.file)},
        {"line", d.line},
        {"function", ToUtf8(d.function)},
        {"signature", ToUtf8(d.signature)},
        {"message", ToUtf8(d.message)},
    };
    // A log or status entry has no "failed" member at all, so a reader of the JSON must not expect
    // one there.
    if (d.kind == DiagnosticKind::Assert || d.kind == DiagnosticKind::Verify)
        json["failed"] = d.failed;
    return json;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test must come first: without it the subtraction would wrap around for a text
    // shorter than the ending. An empty ending matches every text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The value of the library's log line that `format` makes, when the
// diagnostic is that line; else null.
const char* LogLineValue(const Diagnostic& diagnostic, const char* format) {
    if (diagnostic.kind != DiagnosticKind::Log)
        return nullptr;
    return KarvelTexts::LineValue(diagnostic.message.c_str(), format);
}

// The lines that a failed unload logs last: what its status tells, once more.
bool IsUnloadSummary(const Diagnostic& diagnostic) {
    return LogLineValue(diagnostic, KarvelTexts::kUnloadResultLine) != nullptr ||
           LogLineValue(diagnostic, KarvelTexts::kUnloadMessageLine) != nullptr;
}

// The tools' result that a failed unload logged; 0 when it logged none, or
// when the tools never ran (their module did not load, or lacked an entry
// point), which leaves the value the unload started with.
long UnloadResult(const std::vector<Diagnostic>& diagnostics) {
    long result = 0;
    // The first result logged wins. The 0 after the loop is returned as such, not from the
    // variable, so nothing that a read without success may have left there gets out.
    for (const Diagnostic& d : diagnostics) {
        if (d.kind == DiagnosticKind::Log && KarvelTexts::ReadUnloadResult(d.message.c_str(), result))
            return result;
    }
    return 0;
}

// The tools' result beside their message, which tells what went wrong.
std::string ToolsAnswered(long result) {
    return "the database tools answered " + std::to_string(result);
}

// The tools' result alone, with what it means where the table tells it: a
// rename's result comes without a message, the library drops its messages.
std::string ToolsAnsweredAlone(long result) {
    const char* meaning = DBToolsResultText(result);
    return ToolsAnswered(result) + (meaning != nullptr ? std::string(": ") + meaning : std::string());
}

} // namespace

bool IsShown(const Diagnostic& diagnostic, bool verbose) {
    // This comes before the look at `verbose`, so that a status report stays hidden even then.
    if (diagnostic.kind == DiagnosticKind::Status)
        return false;
    return verbose || (!Held(diagnostic) && !IsUnloadSummary(diagnostic));
}

bool Restates(const Diagnostic& diagnostic, const Cause& cause) {
    std::string message = Trimmed(diagnostic.message);
    // Empty texts are skipped, since an empty cause would match an empty message. The last
    // comparison catches a cause that FailureCause built from a diagnostic: the message "x > 0" of
    // a failed assertion matches the cause "assertion failed: x > 0". The texts are compared
    // exactly, so diagnostic and cause must have been masked alike.
    for (const std::string& said : {cause.text, cause.toolsMessage}) {
        if (!said.empty() &&
            (message == said || EndsWith(message, ": " + said) || WhatItIs(diagnostic) + ": " + message == said))
            return true;
    }
    return false;
}

std::string DiagnosticLine(const Diagnostic& d, bool verbose) {
    // Each message of the tools during an unload, failures and clean-ups alike.
    const char* toolsMessage = verbose ? nullptr : LogLineValue(d, KarvelTexts::kToolsMessageLine);
    if (toolsMessage != nullptr)
        return "karvel: tools: " + Trimmed(toolsMessage);
    std::string line = "karvel: " + WhatItIs(d);
    if (verbose) {
        line += " " + d.file + "(" + std::to_string(d.line) + ") " + d.function + " [level " + std::to_string(d.level) +
                ", event " + std::to_string(d.eventType) + "]";
    }
    return line + ": " + Trimmed(d.message);
}

std::string LogNameOf(const std::string& databaseFile) {
    return KarvelTexts::LogNameStart(databaseFile.c_str()) + std::string(KarvelTexts::kLogNameSuffix);
}

Cause FailureCause(const CallStatus& status, const std::vector<Diagnostic>& diagnostics,
                   const std::function<std::string()>& unloadToolsProblem) {
    // Without a status there are no attributes to trust for a cause, so this is settled before any
    // is looked up.
    if (!status.returned)
        return {kNoStatus, "", ""};
    const StatusAttribute* text = status.Find(kUnloadErrorAttribute);
    if (text != nullptr && text->isText) {
        long result = UnloadResult(diagnostics);
        // The bare message is kept beside the longer text: for "Disk full" and the result -5 the
        // cause reads "Disk full (the database tools answered -5)", while Restates still
        // recognises a live line that ends in ": Disk full".
        if (!text->text.empty() && result != 0)
            return {text->text + " (" + ToolsAnswered(result) + ")", kUnloadErrorAttribute, text->text};
        if (!text->text.empty())
            return {text->text, kUnloadErrorAttribute, text->text};
        if (result != 0)
            return {ToolsAnsweredAlone(result), kUnloadErrorAttribute, ""};
        // An empty text and no result: the tools never ran.
        std::string problem = unloadToolsProblem ? unloadToolsProblem() : std::string();
        // The callback is asked only on this path, and an empty std::function is never called,
        // which would throw. When it has nothing to tell, the search goes on below.
        if (!problem.empty())
            return {problem, kUnloadErrorAttribute, ""};
    }
    const StatusAttribute* number = status.Find(kRenameErrorAttribute);
    if (number != nullptr && !number->isText)
        return {ToolsAnsweredAlone(number->number), kRenameErrorAttribute, ""};
    // Walks backwards, so the failure recorded last is found first. No attribute is named in this
    // cause, so FailureLines still lists all of them.
    for (auto d = diagnostics.rbegin(); d != diagnostics.rend(); ++d) {
        if (d->kind != DiagnosticKind::Status && d->failed)
            return {WhatItIs(*d) + ": " + Trimmed(d->message), "", ""};
    }
    return {};
}

// Works on its own copy, so the caller's status keeps the unmasked text unless it is replaced by
// the result.
CallStatus WithPasswordMasked(CallStatus status, const std::string& password) {
    status.message = MaskPassword(status.message, password);
    for (StatusAttribute& attribute : status.attributes)
        attribute.text = MaskPassword(attribute.text, password);
    return status;
}

Diagnostic WithPasswordMasked(Diagnostic diagnostic, const std::string& password) {
    diagnostic.message = MaskPassword(diagnostic.message, password);
    return diagnostic;
}

std::string SuccessLine(const Outcome& outcome) {
    // Any operation other than "rename-log" is worded as an unload.
    if (outcome.operation == "rename-log")
        return "transaction log of " + outcome.databaseFile + " renamed to " + outcome.logName;
    // The optional itself is tested, not the number in it: a script of 0 bytes has a known size.
    std::string size = outcome.reloadScriptBytes ? ByteCountText(*outcome.reloadScriptBytes) : "size unknown";
    std::string files = std::to_string(outcome.dataFiles) + (outcome.dataFiles == 1 ? " data file" : " data files");
    return "unloaded into " + outcome.reloadScript + " (" + size + "), " + files + " in " + outcome.unloadDirectory +
           ", " + Seconds(outcome.seconds);
}

std::vector<std::string> FailureLines(const Outcome& outcome, const CallStatus& status, const Cause& cause) {
    std::vector<std::string> lines;
    // With an empty cause the line ends at "failed", without a dangling colon.
    lines.push_back("karvel: " + outcome.operation + " failed" + (cause.text.empty() ? "" : ": " + cause.text));
    if (!status.returned)
        return lines;
    lines.push_back("karvel: status " + std::to_string(status.code) + ": " + status.message);
    for (const StatusAttribute& attribute : status.attributes) {
        // The attribute that gave the cause is already in the first line; an attribute is matched
        // by name, not by value.
        if (cause.attribute != attribute.name)
            lines.push_back("karvel:   " + attribute.name + " = " + AttributeText(attribute));
    }
    return lines;
}

nlohmann::ordered_json ToJson(const Outcome& outcome, const CallStatus& status, const Cause& cause,
                              const std::vector<Diagnostic>& diagnostics) {
    // Starts as an object, so that a status without attributes gives {} and not null.
    nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
    for (const StatusAttribute& attribute : status.attributes) {
        std::string name = ToUtf8(attribute.name);
        if (attribute.isText)
            attributes[name] = ToUtf8(attribute.text);
        else
            attributes[name] = attribute.number;
    }
    // Code, message and cause are null when there is nothing to tell, but their keys are always
    // present. The ordered type keeps the members in the order written here.
    nlohmann::ordered_json json = {
        {"operation", outcome.operation},
        {"code", status.returned ? nlohmann::ordered_json(status.code) : nlohmann::ordered_json()},
        {"message", status.returned ? nlohmann::ordered_json(ToUtf8(status.message)) : nlohmann::ordered_json()},
        {"attributes", attributes},
        {"cause", cause.text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(ToUtf8(cause.text))},
        {"seconds", outcome.seconds},
    };
    // The members that tell of a result appear only after a success, so a failed call leaves them
    // out rather than giving empty values.
    if (status.Succeeded() && outcome.operation == "rename-log")
        json["logName"] = ToUtf8(outcome.logName);
    if (status.Succeeded() && outcome.operation == "unload") {
        json["reloadScript"] = ToUtf8(outcome.reloadScript);
        json["reloadScriptBytes"] =
            outcome.reloadScriptBytes ? nlohmann::ordered_json(*outcome.reloadScriptBytes) : nlohmann::ordered_json();
        json["dataFiles"] = outcome.dataFiles;
    }
    // An explicit array, so that no diagnostics gives [] and not null. IsShown is not asked here:
    // held assertions and status reports are listed too.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Diagnostic& d : diagnostics)
        list.push_back(ToJson(d));
    json["diagnostics"] = list;
    return json;
}

} // namespace KarvelHost
