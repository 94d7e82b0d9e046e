// UnloadHarness.cpp - the unload on the stand-ins, observed from the outside.
#include "UnloadHarness.h"

#include <cstddef>

#include "DBTools.h"
#include "Karvel.h"
#include "VemoStandIn.h"
#include "VemoTestSupport.h"

namespace Testing {

namespace {

// Each value is copied into a string of the outcome's own, so it can still be read once the status
// is gone.
std::vector<Attribute> Attributes(const Util::Status& status) {
    std::vector<Attribute> attributes;
    for (int i = 0; i < status.GetAttributeCount(); ++i) {
        Attribute attribute;
        attribute.name = status.GetAttributeName(i);
        attribute.isText = status.GetAttributeType(i) == Util::Status::AttributeText;
        const char* text = status.GetAttributeText(i);
        // A null text becomes "", since std::string cannot be built from a null pointer. A number
        // such as 42 becomes "42", and only isText then tells it from the text "42".
        attribute.value =
            attribute.isText ? std::string(text != nullptr ? text : "") : std::to_string(status.GetAttributeNumber(i));
        attributes.push_back(attribute);
    }
    return attributes;
}

// The offset picks the pointer field of the logged record whose text is wanted. A null answer
// stays nullopt, so a null field can be told from one that pointed to "".
std::optional<std::string> CallText(int call, std::size_t offset) {
    const char* text = DBToolsScript::GetCallText(call, static_cast<int>(offset));
    if (text == nullptr)
        return std::nullopt;
    return std::string(text);
}

// The first DBUnload of the tools' log.
void ReadUnload(Outcome& outcome) {
    // Stops at the first match, so a later DBUnload in the same log is ignored. Without a match,
    // unloadReached stays false and the record stays empty.
    for (int i = 0; i < DBToolsScript::GetCallCount(); ++i) {
        DBToolsScript::Call call = DBToolsScript::GetCall(i);
        if (call.entry != DBToolsScript::Entry::Unload)
            continue;
        outcome.unloadReached = true;
        outcome.unload.connectionString = CallText(i, offsetof(DBUnloadInfo, connectionString));
        outcome.unload.reserved6 = CallText(i, offsetof(DBUnloadInfo, reserved6));
        outcome.unload.unloadDirectory = CallText(i, offsetof(DBUnloadInfo, unloadDirectory));
        outcome.unload.reloadFileName = CallText(i, offsetof(DBUnloadInfo, reloadFileName));
        outcome.unload.bytes.assign(call.recordBytes, call.recordBytes + call.recordSize);
        return;
    }
}

} // namespace

// The matches are copied, so the result outlives the vector searched, which may be a temporary
// such as the one that DiagnosticRecorder::Records returns.
std::vector<VemoStandIn::RecordedDiagnostic> OfKind(const std::vector<VemoStandIn::RecordedDiagnostic>& diagnostics,
                                                    VemoStandIn::DiagnosticKind kind) {
    std::vector<VemoStandIn::RecordedDiagnostic> found;
    for (const VemoStandIn::RecordedDiagnostic& d : diagnostics)
        if (d.kind == kind)
            found.push_back(d);
    return found;
}

std::vector<std::string> LogLines(const std::vector<VemoStandIn::RecordedDiagnostic>& diagnostics) {
    std::vector<std::string> lines;
    for (const VemoStandIn::RecordedDiagnostic& d : OfKind(diagnostics, VemoStandIn::DiagnosticKind::Log))
        lines.push_back(d.message);
    return lines;
}

std::vector<VemoStandIn::RecordedDiagnostic> Outcome::Diagnostics(VemoStandIn::DiagnosticKind kind) const {
    return OfKind(diagnostics, kind);
}

std::vector<std::string> Outcome::LogLines() const {
    // The qualification is needed: inside the member, the plain name finds Outcome::LogLines,
    // which takes no argument and hides the free function.
    return Testing::LogLines(diagnostics);
}

// "" comes back both for no attribute and for an empty first value; a caller that must tell them
// apart looks at attributes.
std::string Outcome::ExtendedError() const {
    return attributes.empty() ? "" : attributes[0].value;
}

HostUnload::HostUnload(const Arguments& arguments)
    : m_reloadDirectory(arguments.reloadDirectory.c_str()), m_unloadDirectory(arguments.unloadDirectory.c_str()),
      m_connectionString(arguments.connectionString.c_str()), m_databasePath(arguments.databasePath.c_str()) {}

// One null string is enough for false. Neither Call nor Run checks this, so the caller asks before
// the first call.
bool HostUnload::ArgumentsMade() const {
    return !m_reloadDirectory.IsNull() && !m_unloadDirectory.IsNull() && !m_connectionString.IsNull() &&
           !m_databasePath.IsNull();
}

// The unload directory goes in through a non-const reference (see kUnloadSignature), so whatever a
// call leaves in that string is what the next call on this object passes.
Util::Status HostUnload::Call() {
    return Karvel::UnloadPreSA10Database(m_reloadDirectory, m_unloadDirectory, m_connectionString, m_databasePath);
}

Outcome HostUnload::Run() {
    Outcome outcome;
    // Both counters are read before and after, and only the difference is reported: 7 live blocks
    // before and 9 after give 2 left alive.
    long liveBlocks = VemoStandIn::GetLiveBlockCount();
    long allocatorErrors = VemoStandIn::GetAllocatorErrorCount();
    {
        // The worker's thread reports too; the recorder outlives it.
        Testing::DiagnosticRecorder recorder;
        // The status lives in this inner block so that it is destroyed before the blocks are
        // counted again; otherwise its own blocks would pass for ones left alive.
        Util::Status status = Call();
        outcome.code = status.GetCode();
        outcome.message = status.GetMessageText();
        outcome.attributes = Attributes(status);
        outcome.diagnostics = recorder.Records();
    }
    outcome.blocksLeftAlive = VemoStandIn::GetLiveBlockCount() - liveBlocks;
    outcome.allocatorMisuse = VemoStandIn::GetAllocatorErrorCount() - allocatorErrors;
    for (int i = 0; i < DBToolsScript::GetCallCount(); ++i)
        outcome.toolsCalls.push_back(DBToolsScript::GetCall(i).entry);
    ReadUnload(outcome);
    return outcome;
}

// The host's strings exist at both of Run's counts and are released only on return, so they never
// show in blocksLeftAlive.
Outcome Unload(const Arguments& arguments) {
    HostUnload unload(arguments);
    return unload.Run();
}

void WarmUp() {
    Arguments arguments;
    arguments.reloadDirectory = "C:\\warm-up";
    arguments.unloadDirectory = "";
    arguments.connectionString = "UID=dba;ENG=warm-up";
    arguments.databasePath = "C:\\warm-up.db";
    HostUnload unload(arguments);
    DBToolsScript::Reset();
    unload.Call();
    // Set between the two calls, so that the first still takes the path of a success and only the
    // second that of a failure.
    DBToolsScript::SetResult(DBToolsScript::Entry::Unload, 1);
    unload.Call();
    DBToolsScript::Reset();
}

} // namespace Testing
