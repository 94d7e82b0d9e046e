// UnloadHarness.h - one call of Karvel::UnloadPreSA10Database on the stand-in
// tools, made as a host makes it, and what came of it: the status, the
// diagnostics, the tools' calls and the record that DBUnload got, and the
// blocks and allocator misuse that the call left behind. It reports findings
// and judges none: the tests assert on them, the fuzz targets fail on them,
// the benchmarks only time the call. It makes no folder: a caller that needs
// folders to unload into takes them in a Testing::ScratchFolder
// (ScratchFolder.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DBToolsScript.h"
#include "RecordedDiagnostic.h"
#include "Status.h"
#include "TString.h"

namespace Testing {

// The four arguments of one unload call.
struct Arguments {
    std::string reloadDirectory = "C:\\out";
    std::string unloadDirectory = "C:\\unload";
    std::string connectionString = "UID=dba;PWD=sql;ENG=books;DBN=books";
    std::string databasePath = "C:\\data\\books.db";
};

struct Attribute {
    std::string name;
    bool isText = false;
    std::string value; // a number attribute as its decimal text
};

// What the first DBUnload got: the texts that its record's pointers led to
// (none for a null pointer) and the record's bytes.
struct UnloadRecord {
    std::optional<std::string> connectionString;
    std::optional<std::string> reserved6;
    std::optional<std::string> unloadDirectory;
    std::optional<std::string> reloadFileName;
    std::vector<unsigned char> bytes;
};

struct Outcome {
    long code = 0;
    std::string message;
    std::vector<Attribute> attributes;
    // Every diagnostic made during the call, oldest first.
    std::vector<VemoStandIn::RecordedDiagnostic> diagnostics;
    // The entry points the tools' log holds, oldest first.
    std::vector<DBToolsScript::Entry> toolsCalls;
    // Whether DBUnload was called; `unload` is what it got.
    bool unloadReached = false;
    UnloadRecord unload;
    // The stand-in's blocks that the call left alive, and the allocator
    // misuse it made.
    long blocksLeftAlive = 0;
    long allocatorMisuse = 0;

    // The diagnostics of one kind, oldest first.
    std::vector<VemoStandIn::RecordedDiagnostic> Diagnostics(VemoStandIn::DiagnosticKind kind) const;
    // The messages of the logged lines, oldest first.
    std::vector<std::string> LogLines() const;
    // The first attribute's value: the unload's status carries at most one,
    // its extended error. "" without one.
    std::string ExtendedError() const;
};

// The diagnostics of one kind among `diagnostics`, and the messages of the
// logged lines, in their order.
std::vector<VemoStandIn::RecordedDiagnostic> OfKind(const std::vector<VemoStandIn::RecordedDiagnostic>& diagnostics,
                                                    VemoStandIn::DiagnosticKind kind);
std::vector<std::string> LogLines(const std::vector<VemoStandIn::RecordedDiagnostic>& diagnostics);

// The host's four strings, made once from the arguments, for as many calls
// as the caller makes.
class HostUnload {
public:
    explicit HostUnload(const Arguments& arguments);
    HostUnload(const HostUnload&) = delete;
    HostUnload& operator=(const HostUnload&) = delete;

    // Whether every string could be made.
    bool ArgumentsMade() const;

    // The call alone, observed by nothing.
    Util::Status Call();

    // The call, with what came of it. The tools' log is read as it stands:
    // reset it before, to see this call's alone. Run makes no block of the
    // stand-in's beside the call's own, so a sweep can run it whole.
    Outcome Run();

    // The strings the call passes, whose characters the library reads.
    const Util::TString<>& UnloadDirectory() const { return m_unloadDirectory; }
    const Util::TString<>& ConnectionString() const { return m_connectionString; }

private:
    Util::TString<> m_reloadDirectory;
    Util::TString<> m_unloadDirectory;
    Util::TString<> m_connectionString;
    Util::TString<> m_databasePath;
};

// Makes the strings and runs one call.
Outcome Unload(const Arguments& arguments = Arguments());

// The library and the program each make their shared empty string on first
// use, and the utility library its statuses' shared parts: all of it lives
// as long as the process. Two unloads on the tools as they stand, a success
// and a failure (which sets an attribute, as a success never does), make it
// before anyone counts blocks. The tools' log is reset after.
void WarmUp();

} // namespace Testing
