// VemoUtilitiesFace.cpp - the stand-in VemoUtilities.dll in Microsoft's C++
// ABI: every member of the interface, under Microsoft's names, handed to the
// stand-in built by the other compiler through its C functions.
#include "AsynchronousOperation.h"
#include "MachineAddress.h"
#include "MemoryManager.h"
#include "Ops.h"
#include "Status.h"
#include "StringFunctions.h"
#include "VemoBridge.h"
#include "VemoStandIn.h"

namespace {

// Storage in which the stand-in constructs a string or a status that is then
// handed on by value; the copy shares or copies, and the original goes.
template <typename T>
class Constructed {
public:
    Constructed() {}
    ~Constructed() { m_value.~T(); }
    Constructed(const Constructed&) = delete;
    Constructed& operator=(const Constructed&) = delete;

    void* Storage() { return &m_value; }
    const T& Value() const { return m_value; }

private:
    union {
        T m_value;
    };
};

// The runner calls these with the command that it owns. Both go through the
// command's own table: Run in its second slot, the scalar deleting
// destructor in its first.
long RunCommand(void* command) {
    return static_cast<Util::AsynchronousOperation::WorkerCommand*>(command)->Run();
}

void DestroyCommand(void* command) {
    delete static_cast<Util::AsynchronousOperation::WorkerCommand*>(command);
}

} // namespace

namespace Util {

// ---- Status ----------------------------------------------------------------

Status::Status(long code, const char* message) {
    VemoStatusConstruct(this, code, message);
}

Status::Status(const Status& other) {
    VemoStatusCopy(this, &other);
}

Status& Status::operator=(const Status& other) {
    VemoStatusAssign(this, &other);
    return *this;
}

Status::~Status() {
    VemoStatusDestroy(this);
}

const Status& Status::GetSucceeded() {
    return *static_cast<const Status*>(VemoStatusSucceeded());
}

void Status::SetAttribute(const char* name, short value) {
    VemoStatusSetNumber(this, name, value);
}

void Status::SetAttribute(const char* name, const char* value) {
    VemoStatusSetText(this, name, value);
}

long Status::GetCode() const {
    return VemoStatusCode(this);
}

const char* Status::GetMessageText() const {
    return VemoStatusMessage(this);
}

int Status::GetAttributeCount() const {
    return VemoStatusAttributeCount(this);
}

const char* Status::GetAttributeName(int index) const {
    return VemoStatusAttributeName(this, index);
}

Status::AttributeType Status::GetAttributeType(int index) const {
    return static_cast<AttributeType>(VemoStatusAttributeType(this, index));
}

short Status::GetAttributeNumber(int index) const {
    return VemoStatusAttributeNumber(this, index);
}

const char* Status::GetAttributeText(int index) const {
    return VemoStatusAttributeText(this, index);
}

int Status::FindAttribute(const char* name) const {
    return VemoStatusFindAttribute(this, name);
}

// ---- Diagnostics -----------------------------------------------------------

Ops& GetOps() {
    return *static_cast<Ops*>(VemoGetOps());
}

bool Ops::Verify(bool condition, const char* expression, const char* file, long line, const char* function,
                 const char* signature) {
    return VemoVerify(this, condition, expression, file, line, function, signature);
}

Ops::AssertFunctor::AssertFunctor(Ops& ops, const char* file, long line, const char* function, const char* signature,
                                  EventType eventType)
    : m_ops(ops), m_context(file, line, function, signature), m_eventType(eventType) {
    VemoAssertConstruct(this, &ops, file, line, function, signature, eventType);
}

Ops::AssertFunctor::~AssertFunctor() {
    VemoAssertDestroy(this);
}

bool Ops::AssertFunctor::ProcessAssertMessage(bool failed, const char*& format) {
    // The slot's address, not a copy of the pointer: the arguments lie
    // behind the slot.
    return VemoAssertProcess(this, failed, &format);
}

Ops::MessageFunctor::MessageFunctor(Ops& ops, Level level, EventType eventType, const char* file, long line,
                                    const char* function, const char* signature)
    : m_ops(ops), m_level(level), m_eventType(eventType), m_context(file, line, function, signature) {
    VemoMessageConstruct(this, &ops, level, eventType, file, line, function, signature);
}

Ops::MessageFunctor::~MessageFunctor() {
    VemoMessageDestroy(this);
}

void Ops::MessageFunctor::operator()(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    VemoMessageLog(this, format, args);
    va_end(args);
}

LocalOps::LocalOps(const SourceContext& context) : m_context(context) {
    VemoLocalOpsConstruct(this, &context);
}

LocalOps::~LocalOps() {
    VemoLocalOpsDestroy(this);
}

Status LocalOps::ReportStatus(const Status& status, long line) {
    Constructed<Status> reported;
    VemoLocalOpsReport(this, reported.Storage(), &status, line);
    return reported.Value();
}

// ---- Strings and memory ------------------------------------------------------

const char* FindString(const char* text, const char* pattern, int start, CaseSensitivity caseSensitivity) {
    return VemoFindString(text, pattern, start, caseSensitivity);
}

const char* ReverseFindCharacter(const char* text, char character, CaseSensitivity caseSensitivity) {
    return VemoReverseFindCharacter(text, character, caseSensitivity);
}

StringCompareResult CompareStrings(const char* a, const char* b, CaseSensitivity caseSensitivity) {
    return static_cast<StringCompareResult>(VemoCompareStrings(a, b, caseSensitivity));
}

char* FormatStringV(const char* format, va_list args) {
    return VemoFormatStringV(format, args);
}

IMemoryManager& GetMemoryManager() {
    return *static_cast<IMemoryManager*>(VemoGetMemoryManager());
}

void* TStringAllocatorMemAllocate(unsigned long& size) {
    return VemoStringAllocate(&size);
}

void TStringAllocatorMemRelease(void* block, unsigned long size) {
    VemoStringRelease(block, size);
}

// ---- Machine addresses -------------------------------------------------------

TString<> GetMachineIPAddress() {
    Constructed<TString<>> address;
    VemoMachineAddress(address.Storage());
    return address.Value();
}

// ---- Worker runner -------------------------------------------------------------

AsynchronousOperation::AsynchronousOperation(unsigned long value) : m_value(value) {
    VemoRunnerConstruct(this, value);
}

AsynchronousOperation::~AsynchronousOperation() {
    VemoRunnerDestroy(this);
}

long AsynchronousOperation::DoExecute(WorkerCommand* command, UpdateCallback* callback) {
    return VemoRunnerExecute(this, &RunCommand, &DestroyCommand, command, callback);
}

} // namespace Util

namespace FileSystem {

FilePath::FilePath(const char* path) : m_path(nullptr) {
    VemoFilePathConstruct(this, path);
}

FilePath::~FilePath() {
    VemoFilePathDestroy(this);
}

Util::TString<> FilePath::GetMachineIPAddress() const {
    Constructed<Util::TString<>> address;
    VemoFilePathAddress(this, address.Storage());
    return address.Value();
}

} // namespace FileSystem

namespace VemoStandIn {

void AddDiagnosticObserver(DiagnosticObserver observer, void* context) {
    VemoAddDiagnosticObserver(observer, context);
}

void RemoveDiagnosticObserver(DiagnosticObserver observer, void* context) {
    VemoRemoveDiagnosticObserver(observer, context);
}

void SetLogFile(const char* path) {
    VemoSetLogFile(path);
}

void SetVerifyAnswer(bool answer) {
    VemoSetVerifyAnswer(answer);
}

void SetAssertAnswer(bool answer) {
    VemoSetAssertAnswer(answer);
}

long GetLiveBlockCount() {
    return VemoGetLiveBlockCount();
}

long GetAllocatorErrorCount() {
    return VemoGetAllocatorErrorCount();
}

const char* GetLastAllocatorError() {
    return VemoGetLastAllocatorError();
}

void FailAllocation(long nth) {
    VemoFailAllocation(nth);
}

bool IsAllocationFailurePending() {
    return VemoIsAllocationFailurePending();
}

void SetStringAllocatorGranularity(unsigned long granularity) {
    VemoSetStringAllocatorGranularity(granularity);
}

void ClearAllocatorEvents() {
    VemoClearAllocatorEvents();
}

long GetAllocatorEventCount() {
    return VemoGetAllocatorEventCount();
}

AllocatorEvent GetAllocatorEvent(long index) {
    AllocatorEvent event{};
    VemoGetAllocatorEvent(index, &event);
    return event;
}

void SetMachineIPAddress(const char* address) {
    VemoSetMachineIPAddress(address);
}

void SetPathMachineIPAddress(const char* address) {
    VemoSetPathMachineIPAddress(address);
}

void SetRunnerFailure(long answer) {
    VemoSetRunnerFailure(answer);
}

} // namespace VemoStandIn
