// RecordedDiagnostic.h - a diagnostic kept beyond the observer call that
// handed it over, for tests and host programs.
#pragma once

#include <string>

#include "VemoStandIn.h"

namespace VemoStandIn {

// The fields of a Diagnostic, with copies of its texts (a null text as "").
struct RecordedDiagnostic {
    DiagnosticKind kind;
    int level;
    int eventType;
    std::string file;
    long line;
    std::string function;
    std::string signature;
    std::string message;
    bool failed;
    long statusCode;
};

inline RecordedDiagnostic Record(const Diagnostic& d) {
    auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
    return {d.kind,           d.level,           d.eventType,     text(d.file), d.line,
            text(d.function), text(d.signature), text(d.message), d.failed,     d.statusCode};
}

// "log", "assert", "verify" or "status".
inline const char* KindName(DiagnosticKind kind) {
    switch (kind) {
    case DiagnosticKind::Log:
        return "log";
    case DiagnosticKind::Assert:
        return "assert";
    case DiagnosticKind::Verify:
        return "verify";
    case DiagnosticKind::Status:
        return "status";
    }
    return "unknown";
}

} // namespace VemoStandIn
