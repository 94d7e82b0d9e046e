// FuzzUnload.cpp - the fuzz targets' unload on the stand-ins.
#include "FuzzUnload.h"

#include "DBTools.h"
#include "DBToolsScript.h"
#include "FuzzCheck.h"
#include "VemoStandIn.h"
#include "Win32.h"

namespace FuzzUnload {

namespace {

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
    LoadLibraryA(DB_UNLOAD_TOOLS_MODULE);
    DBToolsScript::Reset();
    VemoStandIn::SetMachineIPAddress("");
    VemoStandIn::SetPathMachineIPAddress("");
    Testing::WarmUp();
}

} // namespace

Testing::Outcome Unload(const std::string& connectionString, const std::string& databasePath,
                        const Settings& settings) {
    WarmUp();
    // Script mode: every other entry point answers 0 and sends no message.
    DBToolsScript::Reset();
    for (const std::string& message : settings.unloadMessages)
        DBToolsScript::AddUnloadMessage(message.c_str());
    DBToolsScript::SetResult(DBToolsScript::Entry::Unload, settings.unloadResult);
    Steering steering(settings);

    Testing::Arguments arguments;
    arguments.connectionString = connectionString;
    arguments.databasePath = databasePath;
    Testing::Outcome outcome;
    {
        Testing::HostUnload unload(arguments);
        Fuzz::Check(unload.ArgumentsMade(), "the arguments could not be made");
        VemoStandIn::FailAllocation(settings.failAllocation);
        outcome = unload.Run();
        VemoStandIn::FailAllocation(0);
    }

    Fuzz::Check(!outcome.unloadReached || outcome.unload.connectionString.has_value(),
                "DBUnload got no connection string");
    Fuzz::CheckEqual(outcome.blocksLeftAlive, 0, "blocks left alive by the unload");
    Fuzz::CheckEqual(outcome.allocatorMisuse, 0, "allocator misuse in the unload");
    return outcome;
}

} // namespace FuzzUnload
