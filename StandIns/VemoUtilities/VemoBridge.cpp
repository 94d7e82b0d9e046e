// VemoBridge.cpp - the stand-in's C functions for its Microsoft-ABI face.
#include "VemoBridge.h"

#include "Formatting.h"
#include "MemoryManager.h"
#include "StringFunctions.h"

#include <memory>
#include <new>
#include <string>

namespace {

Util::Status* AsStatus(void* status) {
    return static_cast<Util::Status*>(status);
}

const Util::Status* AsStatus(const void* status) {
    return static_cast<const Util::Status*>(status);
}

// A worker command of the other ABI, owned through this runner's command:
// whichever copy of the functor goes last destroys it, so it is destroyed
// once, also when the runner never runs it.
class ForeignCommand {
public:
    ForeignCommand(VemoCommandRun run, VemoCommandDestroy destroy, void* command)
        : m_run(run), m_destroy(destroy), m_command(command) {}
    ~ForeignCommand() { m_destroy(m_command); }
    ForeignCommand(const ForeignCommand&) = delete;
    ForeignCommand& operator=(const ForeignCommand&) = delete;

    long Run() { return m_run(m_command); }

private:
    VemoCommandRun m_run;
    VemoCommandDestroy m_destroy;
    void* m_command;
};

struct ForeignCommandFunctor {
    std::shared_ptr<ForeignCommand> command;
    long operator()() { return command->Run(); }
};

// The runner's own answer when it could not run a command.
constexpr long kRunnerFailed = -1;

} // namespace

extern "C" {

void VemoStatusConstruct(void* status, long code, const char* message) {
    new (status) Util::Status(code, message);
}

void VemoStatusCopy(void* status, const void* other) {
    new (status) Util::Status(*AsStatus(other));
}

void VemoStatusAssign(void* status, const void* other) {
    *AsStatus(status) = *AsStatus(other);
}

void VemoStatusDestroy(void* status) {
    AsStatus(status)->~Status();
}

const void* VemoStatusSucceeded() {
    return &Util::Status::GetSucceeded();
}

void VemoStatusSetNumber(void* status, const char* name, short value) {
    AsStatus(status)->SetAttribute(name, value);
}

void VemoStatusSetText(void* status, const char* name, const char* value) {
    AsStatus(status)->SetAttribute(name, value);
}

long VemoStatusCode(const void* status) {
    return AsStatus(status)->GetCode();
}

const char* VemoStatusMessage(const void* status) {
    return AsStatus(status)->GetMessageText();
}

int VemoStatusAttributeCount(const void* status) {
    return AsStatus(status)->GetAttributeCount();
}

const char* VemoStatusAttributeName(const void* status, int index) {
    return AsStatus(status)->GetAttributeName(index);
}

int VemoStatusAttributeType(const void* status, int index) {
    return AsStatus(status)->GetAttributeType(index);
}

short VemoStatusAttributeNumber(const void* status, int index) {
    return AsStatus(status)->GetAttributeNumber(index);
}

const char* VemoStatusAttributeText(const void* status, int index) {
    return AsStatus(status)->GetAttributeText(index);
}

int VemoStatusFindAttribute(const void* status, const char* name) {
    return AsStatus(status)->FindAttribute(name);
}

void* VemoGetOps() {
    return &Util::GetOps();
}

bool VemoVerify(void* ops, bool condition, const char* expression, const char* file, long line, const char* function,
                const char* signature) {
    return static_cast<Util::Ops*>(ops)->Verify(condition, expression, file, line, function, signature);
}

void VemoAssertConstruct(void* functor, void* ops, const char* file, long line, const char* function,
                         const char* signature, int eventType) {
    new (functor) Util::Ops::AssertFunctor(*static_cast<Util::Ops*>(ops), file, line, function, signature,
                                           static_cast<Util::Ops::EventType>(eventType));
}

void VemoAssertDestroy(void* functor) {
    static_cast<Util::Ops::AssertFunctor*>(functor)->~AssertFunctor();
}

bool VemoAssertProcess(void* functor, bool failed, const char** format) {
    return static_cast<Util::Ops::AssertFunctor*>(functor)->ProcessAssertMessage(failed, *format);
}

void VemoMessageConstruct(void* functor, void* ops, int level, int eventType, const char* file, long line,
                          const char* function, const char* signature) {
    new (functor)
        Util::Ops::MessageFunctor(*static_cast<Util::Ops*>(ops), static_cast<Util::Ops::Level>(level),
                                  static_cast<Util::Ops::EventType>(eventType), file, line, function, signature);
}

void VemoMessageDestroy(void* functor) {
    static_cast<Util::Ops::MessageFunctor*>(functor)->~MessageFunctor();
}

void VemoMessageLog(const void* functor, const char* format, va_list args) {
    // Formatted here as the functor would, then logged as a finished text; a
    // format that fails is logged as itself.
    std::string message;
    if (!VemoStandIn::FormatText(format, args, message))
        message = format ? format : "";
    (*static_cast<const Util::Ops::MessageFunctor*>(functor))("%s", message.c_str());
}

void VemoLocalOpsConstruct(void* localOps, const void* sourceContext) {
    new (localOps) Util::LocalOps(*static_cast<const Util::SourceContext*>(sourceContext));
}

void VemoLocalOpsDestroy(void* localOps) {
    static_cast<Util::LocalOps*>(localOps)->~LocalOps();
}

void VemoLocalOpsReport(void* localOps, void* result, const void* status, long line) {
    new (result) Util::Status(static_cast<Util::LocalOps*>(localOps)->ReportStatus(*AsStatus(status), line));
}

const char* VemoFindString(const char* text, const char* pattern, int start, int caseSensitivity) {
    return Util::FindString(text, pattern, start, static_cast<Util::CaseSensitivity>(caseSensitivity));
}

const char* VemoReverseFindCharacter(const char* text, char character, int caseSensitivity) {
    return Util::ReverseFindCharacter(text, character, static_cast<Util::CaseSensitivity>(caseSensitivity));
}

int VemoCompareStrings(const char* a, const char* b, int caseSensitivity) {
    return Util::CompareStrings(a, b, static_cast<Util::CaseSensitivity>(caseSensitivity));
}

char* VemoFormatStringV(const char* format, va_list args) {
    return Util::FormatStringV(format, args);
}

void* VemoGetMemoryManager() {
    return &Util::GetMemoryManager();
}

void* VemoStringAllocate(unsigned long* size) {
    return Util::TStringAllocatorMemAllocate(*size);
}

void VemoStringRelease(void* block, unsigned long size) {
    Util::TStringAllocatorMemRelease(block, size);
}

void VemoMachineAddress(void* result) {
    new (result) Util::TString<>(Util::GetMachineIPAddress());
}

void VemoFilePathConstruct(void* filePath, const char* path) {
    new (filePath) FileSystem::FilePath(path);
}

void VemoFilePathDestroy(void* filePath) {
    static_cast<FileSystem::FilePath*>(filePath)->~FilePath();
}

void VemoFilePathAddress(const void* filePath, void* result) {
    new (result) Util::TString<>(static_cast<const FileSystem::FilePath*>(filePath)->GetMachineIPAddress());
}

void VemoRunnerConstruct(void* runner, unsigned long value) {
    new (runner) Util::AsynchronousOperation(value);
}

void VemoRunnerDestroy(void* runner) {
    static_cast<Util::AsynchronousOperation*>(runner)->~AsynchronousOperation();
}

long VemoRunnerExecute(void* runner, VemoCommandRun run, VemoCommandDestroy destroy, void* command, void* callback) {
    if (command == nullptr)
        return kRunnerFailed;
    // The command is the runner's from here on, whatever happens below.
    std::unique_ptr<ForeignCommand> owned(new (std::nothrow) ForeignCommand(run, destroy, command));
    if (!owned) {
        destroy(command);
        return kRunnerFailed;
    }
    try {
        ForeignCommandFunctor functor{std::shared_ptr<ForeignCommand>(owned.release())};
        return static_cast<Util::AsynchronousOperation*>(runner)->Execute(functor,
                                                                          static_cast<Util::UpdateCallback*>(callback));
    } catch (const std::bad_alloc&) {
        return kRunnerFailed;
    }
}

void VemoAddDiagnosticObserver(VemoStandIn::DiagnosticObserver observer, void* context) {
    VemoStandIn::AddDiagnosticObserver(observer, context);
}

void VemoRemoveDiagnosticObserver(VemoStandIn::DiagnosticObserver observer, void* context) {
    VemoStandIn::RemoveDiagnosticObserver(observer, context);
}

void VemoSetLogFile(const char* path) {
    VemoStandIn::SetLogFile(path);
}

void VemoSetVerifyAnswer(bool answer) {
    VemoStandIn::SetVerifyAnswer(answer);
}

void VemoSetAssertAnswer(bool answer) {
    VemoStandIn::SetAssertAnswer(answer);
}

long VemoGetLiveBlockCount() {
    return VemoStandIn::GetLiveBlockCount();
}

long VemoGetAllocatorErrorCount() {
    return VemoStandIn::GetAllocatorErrorCount();
}

const char* VemoGetLastAllocatorError() {
    return VemoStandIn::GetLastAllocatorError();
}

void VemoFailAllocation(long nth) {
    VemoStandIn::FailAllocation(nth);
}

bool VemoIsAllocationFailurePending() {
    return VemoStandIn::IsAllocationFailurePending();
}

void VemoSetStringAllocatorGranularity(unsigned long granularity) {
    VemoStandIn::SetStringAllocatorGranularity(granularity);
}

void VemoClearAllocatorEvents() {
    VemoStandIn::ClearAllocatorEvents();
}

long VemoGetAllocatorEventCount() {
    return VemoStandIn::GetAllocatorEventCount();
}

void VemoGetAllocatorEvent(long index, VemoStandIn::AllocatorEvent* event) {
    *event = VemoStandIn::GetAllocatorEvent(index);
}

void VemoSetMachineIPAddress(const char* address) {
    VemoStandIn::SetMachineIPAddress(address);
}

void VemoSetPathMachineIPAddress(const char* address) {
    VemoStandIn::SetPathMachineIPAddress(address);
}

void VemoSetRunnerFailure(long answer) {
    VemoStandIn::SetRunnerFailure(answer);
}

} // extern "C"
