// UnloadHarness.cpp - the unload on the stand-ins, observed from the outside.
#include "UnloadHarness.h"

#include <cstddef>
#include <mutex>

#include "DBTools.h"
#include "DBToolsScript.h"
#include "FuzzCheck.h"
#include "Karvel.h"
#include "VemoStandIn.h"
#include "Win32.h"

namespace UnloadHarness {

namespace {

// Keeps every diagnostic made while it lives; the worker's thread reports too.
class Recorder {
public:
    Recorder() { VemoStandIn::AddDiagnosticObserver(&Recorder::Observe, this); }
    ~Recorder() { VemoStandIn::RemoveDiagnosticObserver(&Recorder::Observe, this); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<VemoStandIn::RecordedDiagnostic> Records() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

private:
    static void Observe(const VemoStandIn::Diagnostic& diagnostic, void* context) {
        Recorder* recorder = static_cast<Recorder*>(context);
        std::lock_guard<std::mutex> lock(recorder->m_mutex);
        recorder->m_records.push_back(VemoStandIn::Record(diagnostic));
    }

    std::mutex m_mutex;
    std::vector<VemoStandIn::RecordedDiagnostic> m_records;
};

// Puts the steering back however the run ends.
class Steering {
public:
    explicit Steering(const Settings& settings) {
        VemoStandIn::SetVerifyAnswer(settings.verifyAnswer);
        VemoStandIn::SetMachineIPAddress(settings.thisMachine.c_str());
        VemoStandIn::SetPathMachineIPAddress(settings.pathMachine.c_str());
    }
    ~Steering() {
        VemoStandIn::FailAllocation(0);
        VemoStandIn::SetVerifyAnswer(false);
        VemoStandIn::SetMachineIPAddress(nullptr);
        VemoStandIn::SetPathMachineIPAddress(nullptr);
    }
    Steering(const Steering&) = delete;
    Steering& operator=(const Steering&) = delete;
};

// Every module's shared empty string lives as long as the process: the
// library's, this program's and the utility library's (made when an address
// text is ""). They are made once, before any block is counted.
void WarmUp() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Held for the whole run, so that the unloads' own loads and frees of
    // the module only count references: libFuzzer reads the counters of every
    // instrumented module through the whole run, and each unload would take
    // the module's away (and its loading would cost more than the unload).
    static_cast<void>(ScopedLibrary(DB_UNLOAD_TOOLS_MODULE).release());
    DBToolsScript::Reset();
    VemoStandIn::SetMachineIPAddress("");
    VemoStandIn::SetPathMachineIPAddress("");
    Util::TString<> reloadDirectory("C:\\warm-up");
    Util::TString<> unloadDirectory;
    Util::TString<> connectionString("UID=dba;ENG=warm-up");
    Util::TString<> databasePath("C:\\warm-up.db");
    Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connectionString, databasePath);
    // A failure sets an attribute, which a success never does.
    DBToolsScript::SetResult(DBToolsScript::Entry::Unload, 1);
    Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connectionString, databasePath);
}

std::vector<Attribute> Attributes(const Util::Status& status) {
    std::vector<Attribute> attributes;
    for (int i = 0; i < status.GetAttributeCount(); ++i) {
        const char* text = status.GetAttributeText(i);
        std::string value = status.GetAttributeType(i) == Util::Status::AttributeText
                                ? std::string(text != nullptr ? text : "")
                                : std::to_string(status.GetAttributeNumber(i));
        attributes.push_back({status.GetAttributeName(i), value});
    }
    return attributes;
}

} // namespace

Run Unload(const std::string& connectionString, const std::string& databasePath, const Settings& settings) {
    WarmUp();
    // Script mode: every other entry point answers 0 and sends no message.
    DBToolsScript::Reset();
    for (const std::string& message : settings.unloadMessages)
        DBToolsScript::AddUnloadMessage(message.c_str());
    DBToolsScript::SetResult(DBToolsScript::Entry::Unload, settings.unloadResult);
    Steering steering(settings);
    long liveBlocks = VemoStandIn::GetLiveBlockCount();
    long allocatorErrors = VemoStandIn::GetAllocatorErrorCount();

    Run run;
    {
        Recorder recorder;
        Util::TString<> reloadDirectory("C:\\out");
        Util::TString<> unloadDirectory("C:\\unload");
        Util::TString<> connection(connectionString.c_str());
        Util::TString<> path(databasePath.c_str());
        Fuzz::Check(!reloadDirectory.IsNull() && !unloadDirectory.IsNull() && !connection.IsNull() && !path.IsNull(),
              "the arguments could not be made");
        VemoStandIn::FailAllocation(settings.failAllocation);
        Util::Status status =
            Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connection, path);
        VemoStandIn::FailAllocation(0);
        run.code = status.GetCode();
        run.message = status.GetMessageText();
        run.attributes = Attributes(status);
        run.diagnostics = recorder.Records();
    }

    run.toolsCalls = DBToolsScript::GetCallCount();
    for (int i = 0; i < run.toolsCalls && !run.unloadReached; ++i) {
        if (DBToolsScript::GetCall(i).entry != DBToolsScript::Entry::Unload)
            continue;
        run.unloadReached = true;
        const char* text = DBToolsScript::GetCallText(i, offsetof(DBUnloadInfo, connectionString));
        Fuzz::Check(text != nullptr, "DBUnload got no connection string");
        run.connection = text;
    }

    Fuzz::CheckEqual(VemoStandIn::GetLiveBlockCount() - liveBlocks, 0, "blocks left alive by the unload");
    Fuzz::CheckEqual(VemoStandIn::GetAllocatorErrorCount() - allocatorErrors, 0, "allocator misuse in the unload");
    return run;
}

} // namespace UnloadHarness
