// BenchmarkSupport.cpp - quiet stand-ins and the unload as the host calls it.
#include "BenchmarkSupport.h"

#include <cstring>

#include "Karvel.h"
#include "Status.h"
#include "TString.h"
#include "VemoStandIn.h"

namespace KarvelBenchmarks {

namespace {

constexpr char kMachineAddress[] = "10.0.0.1";

// DBUnload's connection string in the call log, or null without a DBUnload.
const char* LoggedUnloadConnection() {
    for (int call = 0; call < DBToolsScript::GetCallCount(); ++call)
        if (DBToolsScript::GetCall(call).entry == DBToolsScript::Entry::Unload)
            return DBToolsScript::GetCallText(call, 2);
    return nullptr;
}

// Blocks that one unload takes from the string allocator and the memory
// manager, on either thread.
long AllocationsOfOneUnload(const Util::TString<>& reloadDirectory, Util::TString<>& unloadDirectory,
                            const Util::TString<>& connection, const Util::TString<>& databasePath) {
    VemoStandIn::ClearAllocatorEvents();
    Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connection, databasePath);
    long allocations = 0;
    for (long event = 0; event < VemoStandIn::GetAllocatorEventCount(); ++event) {
        VemoStandIn::AllocatorEventKind kind = VemoStandIn::GetAllocatorEvent(event).kind;
        if (kind == VemoStandIn::AllocatorEventKind::StringAllocate || kind == VemoStandIn::AllocatorEventKind::Allocate)
            ++allocations;
    }
    return allocations;
}

} // namespace

QuietStandIns::QuietStandIns() {
    // Without a script the stand-in tools may do real work; Reset gives them
    // the one that does nothing.
    DBToolsScript::Reset();
    VemoStandIn::SetMachineIPAddress(kMachineAddress);
    VemoStandIn::SetPathMachineIPAddress(kMachineAddress);
}

QuietStandIns::~QuietStandIns() {
    DBToolsScript::Reset();
    VemoStandIn::SetMachineIPAddress(nullptr);
    VemoStandIn::SetPathMachineIPAddress(nullptr);
}

void RunUnloads(benchmark::State& state, const std::string& connectionString) {
    QuietStandIns standIns;
    Util::TString<> reloadDirectory("C:\\migration");
    Util::TString<> unloadDirectory("C:\\migration\\data");
    Util::TString<> connection(connectionString.c_str());
    Util::TString<> databasePath("C:\\data\\books.db");

    long code = Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connection, databasePath).GetCode();
    const char* handedOver = LoggedUnloadConnection();
    if (code != Util::Status::GetSucceeded().GetCode() || handedOver == nullptr ||
        std::strcmp(handedOver, kUnloadConnection) != 0) {
        state.SkipWithError("the unload did not hand DBUnload the expected connection string, or failed");
        return;
    }
    long allocations = AllocationsOfOneUnload(reloadDirectory, unloadDirectory, connection, databasePath);
    DBToolsScript::Reset();

    CallLogTrimmer trimmer(state);
    for (auto _ : state) {
        Util::Status status = Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connection, databasePath);
        benchmark::DoNotOptimize(status);
        trimmer.AfterIteration();
    }
    state.counters["bytes"] = static_cast<double>(connectionString.size());
    state.counters["allocations"] = static_cast<double>(allocations);
}

} // namespace KarvelBenchmarks
