// Diagnostics.cpp - checks, assertions, log lines and status reports: each
// becomes one log line and one record for the registered observers.
#include "Ops.h"
#include "VemoStandIn.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "Formatting.h"

namespace {

using VemoStandIn::Diagnostic;
using VemoStandIn::DiagnosticKind;
using VemoStandIn::DiagnosticObserver;

struct Observer {
    DiagnosticObserver observer;
    void* context;
};

struct DiagnosticsState {
    // Held while observers are called, and by a removal: an observer is
    // called no more once its removal has returned, whatever other threads
    // report. Recursive, for the observer that logs, or adds or removes
    // observers, itself.
    std::recursive_mutex calls;
    // Guards everything below, and keeps log lines from interleaving when
    // a worker thread reports while the caller does.
    std::mutex mutex;
    std::vector<Observer> observers;
    bool hasLogFile = false;
    std::string logFile;
};

DiagnosticsState& State() {
    // Never destroyed: diagnostics may still come from other modules'
    // static destructors while the process ends.
    static DiagnosticsState* state = new DiagnosticsState;
    return *state;
}

std::atomic<bool> g_verifyAnswer{false};
std::atomic<bool> g_assertAnswer{false};

const char* TextOrEmpty(const char* text) {
    return text ? text : "";
}

// Called with the state's mutex held. A log file gets every line. Standard
// error gets a line only while no observer is registered: an observer shows
// the diagnostic itself, and a second copy on the same terminal would show
// it twice and break into whatever the observer draws there.
void WriteLogLine(DiagnosticsState& state, const std::string& line) {
    const char* path = state.hasLogFile ? state.logFile.c_str() : std::getenv("VEMO_LOG_FILE");
    if (path && *path) {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fputs(line.c_str(), file);
            std::fclose(file);
            return;
        }
    }
    if (!state.observers.empty())
        return;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// "VemoUtilities: <what> <file>(<line>) <function>: <message>", one line
// even when the message ends in a line break of its own.
std::string LogLine(const std::string& what, const Diagnostic& diagnostic, const std::string& tail = "") {
    std::string message = diagnostic.message;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return "VemoUtilities: " + what + " " + diagnostic.file + "(" + std::to_string(diagnostic.line) + ") " +
           diagnostic.function + ": " + message + tail + "\n";
}

// Observers run outside the state's lock, on a copy of the list: an observer
// may log, or add and remove observers, without deadlocking.
void Report(const Diagnostic& diagnostic, const std::string& line) {
    DiagnosticsState& state = State();
    std::lock_guard<std::recursive_mutex> calling(state.calls);
    std::vector<Observer> observers;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        WriteLogLine(state, line);
        observers = state.observers;
    }
    for (const Observer& observer : observers)
        observer.observer(diagnostic, observer.context);
}

Diagnostic MakeDiagnostic(DiagnosticKind kind, const Util::SourceContext& context, const char* message) {
    Diagnostic diagnostic{};
    diagnostic.kind = kind;
    diagnostic.file = TextOrEmpty(context.file);
    diagnostic.line = context.line;
    diagnostic.function = TextOrEmpty(context.function);
    diagnostic.signature = TextOrEmpty(context.signature);
    diagnostic.message = TextOrEmpty(message);
    return diagnostic;
}

// A format that fails to format is still reported, as itself.
std::string FormatOrVerbatim(const char* format, va_list args) {
    std::string text;
    if (!VemoStandIn::FormatText(format, args, text))
        text = TextOrEmpty(format);
    return text;
}

// The arguments that follow the format. The slot is the caller's own, in
// its argument memory, and on this platform the arguments lie right behind
// it, one pointer's width on.
va_list ArgumentsBehind(const char*& format) {
    static_assert(std::is_same<va_list, char*>::value, "the arguments are a pointer into memory");
    return reinterpret_cast<char*>(&format) + sizeof(const char*);
}

std::string AttributesText(const Util::Status& status) {
    if (status.GetAttributeCount() == 0)
        return "";
    std::string text = " {";
    for (int index = 0; index < status.GetAttributeCount(); ++index) {
        if (index > 0)
            text += ", ";
        text += status.GetAttributeName(index);
        text += "=";
        if (status.GetAttributeType(index) == Util::Status::AttributeText)
            text += std::string("\"") + status.GetAttributeText(index) + "\"";
        else
            text += std::to_string(status.GetAttributeNumber(index));
    }
    return text + "}";
}

} // namespace

namespace Util {

bool Ops::Verify(bool condition, const char* expression, const char* file, long line, const char* function,
                 const char* signature) {
    Diagnostic diagnostic =
        MakeDiagnostic(DiagnosticKind::Verify, SourceContext(file, line, function, signature), expression);
    diagnostic.failed = !condition;
    Report(diagnostic, LogLine(condition ? "check held" : "check failed", diagnostic));
    return condition || g_verifyAnswer.load();
}

Ops::AssertFunctor::AssertFunctor(Ops& ops, const char* file, long line, const char* function, const char* signature,
                                  EventType eventType)
    : m_ops(ops), m_context(file, line, function, signature), m_eventType(eventType) {}

Ops::AssertFunctor::~AssertFunctor() = default;

bool Ops::AssertFunctor::ProcessAssertMessage(bool failed, const char*& format) {
    std::string message = FormatOrVerbatim(format, ArgumentsBehind(format));
    Diagnostic diagnostic = MakeDiagnostic(DiagnosticKind::Assert, m_context, message.c_str());
    diagnostic.eventType = m_eventType;
    diagnostic.failed = failed;
    std::string what = std::string(failed ? "assertion failed" : "assertion held") + " event " +
                       std::to_string(static_cast<int>(m_eventType));
    Report(diagnostic, LogLine(what, diagnostic));
    return g_assertAnswer.load();
}

Ops::MessageFunctor::MessageFunctor(Ops& ops, Level level, EventType eventType, const char* file, long line,
                                    const char* function, const char* signature)
    : m_ops(ops), m_level(level), m_eventType(eventType), m_context(file, line, function, signature) {}

Ops::MessageFunctor::~MessageFunctor() = default;

void Ops::MessageFunctor::operator()(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    std::string message = FormatOrVerbatim(format, args);
    va_end(args);

    Diagnostic diagnostic = MakeDiagnostic(DiagnosticKind::Log, m_context, message.c_str());
    diagnostic.level = m_level;
    diagnostic.eventType = m_eventType;
    std::string what = "log level " + std::to_string(static_cast<int>(m_level)) + " event " +
                       std::to_string(static_cast<int>(m_eventType));
    Report(diagnostic, LogLine(what, diagnostic));
}

Ops& GetOps() {
    static Ops ops;
    return ops;
}

LocalOps::LocalOps(const SourceContext& context) : m_context(context) {}

LocalOps::~LocalOps() = default;

Status LocalOps::ReportStatus(const Status& status, long line) {
    SourceContext context = m_context;
    context.line = line;
    Diagnostic diagnostic = MakeDiagnostic(DiagnosticKind::Status, context, status.GetMessageText());
    diagnostic.failed = status.GetCode() != 0;
    diagnostic.statusCode = status.GetCode();
    Report(diagnostic, LogLine("status " + std::to_string(status.GetCode()), diagnostic, AttributesText(status)));
    return status;
}

} // namespace Util

namespace VemoStandIn {

void AddDiagnosticObserver(DiagnosticObserver observer, void* context) {
    if (!observer)
        return;
    DiagnosticsState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.observers.push_back(Observer{observer, context});
}

void RemoveDiagnosticObserver(DiagnosticObserver observer, void* context) {
    DiagnosticsState& state = State();
    std::lock_guard<std::recursive_mutex> calling(state.calls);
    std::lock_guard<std::mutex> lock(state.mutex);
    for (auto it = state.observers.begin(); it != state.observers.end(); ++it) {
        if (it->observer == observer && it->context == context) {
            state.observers.erase(it);
            return;
        }
    }
}

void SetLogFile(const char* path) {
    DiagnosticsState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.hasLogFile = path != nullptr;
    state.logFile = TextOrEmpty(path);
}

void SetVerifyAnswer(bool answer) {
    g_verifyAnswer.store(answer);
}

void SetAssertAnswer(bool answer) {
    g_assertAnswer.store(answer);
}

} // namespace VemoStandIn
