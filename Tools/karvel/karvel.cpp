// karvel.cpp - a small host of Karvel.dll, for trying it by hand and from scripts.
#include "Karvel.h"
#include "Status.h"
#include "VemoStandIn.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: karvel [--json] rename-log DATABASE_FILE\n"
    "\n"
    "  rename-log DATABASE_FILE   give the database a transaction log named after\n"
    "                             the file, with the suffix .TLG\n"
    "  --json                     print one JSON object instead of text\n"
    "  --help                     print this text\n"
    "\n"
    "Prints the diagnostics the library reported during the call, then the\n"
    "status it returned. Exit status: 0 success, 1 failure status, 2 usage error.\n";

enum ExitCode { kExitSucceeded = 0, kExitFailed = 1, kExitUsage = 2 };

struct Diagnostic {
    VemoStandIn::DiagnosticKind kind;
    int level;
    int eventType;
    std::string file;
    long line;
    std::string function;
    std::string signature;
    std::string message;
    bool failed;
};

// Collects the diagnostics made while it lives. The status report that ends
// each operation is left out: the returned status is printed on its own.
class DiagnosticCollector {
public:
    DiagnosticCollector() { VemoStandIn::AddDiagnosticObserver(&Observe, this); }
    ~DiagnosticCollector() { VemoStandIn::RemoveDiagnosticObserver(&Observe, this); }
    DiagnosticCollector(const DiagnosticCollector&) = delete;
    DiagnosticCollector& operator=(const DiagnosticCollector&) = delete;

    const std::vector<Diagnostic>& Diagnostics() const { return m_diagnostics; }

private:
    static void Observe(const VemoStandIn::Diagnostic& d, void* context) {
        if (d.kind == VemoStandIn::DiagnosticKind::Status)
            return;
        static_cast<DiagnosticCollector*>(context)->m_diagnostics.push_back(
            {d.kind, d.level, d.eventType, Text(d.file), d.line, Text(d.function), Text(d.signature), Text(d.message),
             d.failed});
    }
    static std::string Text(const char* text) { return text ? text : ""; }

    std::vector<Diagnostic> m_diagnostics;
};

const char* KindName(VemoStandIn::DiagnosticKind kind) {
    switch (kind) {
    case VemoStandIn::DiagnosticKind::Log:
        return "log";
    case VemoStandIn::DiagnosticKind::Assert:
        return "assert";
    case VemoStandIn::DiagnosticKind::Verify:
        return "verify";
    case VemoStandIn::DiagnosticKind::Status:
        return "status";
    }
    return "unknown";
}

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

void PrintText(const Util::Status& status, const std::vector<Diagnostic>& diagnostics) {
    for (const Diagnostic& d : diagnostics) {
        std::printf("%s %s(%ld) %s [level %d, event %d]", KindName(d.kind), d.file.c_str(), d.line,
                    d.function.c_str(), d.level, d.eventType);
        if (d.kind == VemoStandIn::DiagnosticKind::Assert)
            std::printf(d.failed ? " failed" : " held");
        std::printf(": %s\n", d.message.c_str());
    }
    std::printf("status %ld: %s\n", status.GetCode(), status.GetMessageText());
    for (int i = 0; i < status.GetAttributeCount(); ++i) {
        if (status.GetAttributeType(i) == Util::Status::AttributeNumber)
            std::printf("  %s = %d\n", status.GetAttributeName(i), status.GetAttributeNumber(i));
        else
            std::printf("  %s = \"%s\"\n", status.GetAttributeName(i), status.GetAttributeText(i));
    }
}

int UsageError(const char* problem) {
    std::fprintf(stderr, "karvel: %s\n\n%s", problem, kUsage);
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::vector<const char*> words;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return kExitSucceeded;
        } else {
            words.push_back(argv[i]);
        }
    }
    if (words.empty())
        return UsageError("no command given");
    if (std::strcmp(words[0], "rename-log") != 0)
        return UsageError((std::string("unknown command: ") + words[0]).c_str());
    if (words.size() != 2)
        return UsageError("rename-log takes one DATABASE_FILE");

    DiagnosticCollector collector;
    Util::Status status = Karvel::RenamePreSA10TransactionLog(words[1]);

    if (json)
        std::printf("%s\n", ToJson(status, collector.Diagnostics()).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    else
        PrintText(status, collector.Diagnostics());
    return status.GetCode() == 0 ? kExitSucceeded : kExitFailed;
}
