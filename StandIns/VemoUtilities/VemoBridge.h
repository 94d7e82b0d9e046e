// VemoBridge.h - the stand-in utility library as plain C functions, through
// which its Microsoft-ABI face (msabi/) reaches it from another compiler.
#pragma once

// C functions are called alike in both C++ ABIs. The interface's objects
// cross as the address of their storage: none of their classes has a virtual
// table, so both ABIs lay them out alike (checked below), and the stand-in
// constructs, uses and destroys them in place. A function that gives back a
// string or a status constructs it in storage that the caller provides.

#include <cstdarg>

#include "AsynchronousOperation.h"
#include "MachineAddress.h"
#include "Ops.h"
#include "Status.h"
#include "VemoStandIn.h"

#if defined(VEMO_BRIDGE_BUILD)
#  define VEMO_BRIDGE_API VEMO_UTILITIES_API
#else
#  define VEMO_BRIDGE_API
#endif

static_assert(sizeof(Util::Status) == 4, "a status is one pointer");
static_assert(sizeof(Util::SourceContext) == 16, "file, line, function, signature");
static_assert(sizeof(Util::Ops::AssertFunctor) == 24, "ops, source context, event type");
static_assert(sizeof(Util::Ops::MessageFunctor) == 28, "ops, level, event type, source context");
static_assert(sizeof(Util::LocalOps) == 16, "the source context");
static_assert(sizeof(FileSystem::FilePath) == 4, "the path's copy");
static_assert(sizeof(Util::AsynchronousOperation) == 4, "the runner's setting");
static_assert(sizeof(Util::TString<>) == 4, "a string is its data pointer");

extern "C" {

// ---- Status ----------------------------------------------------------------
VEMO_BRIDGE_API void VemoStatusConstruct(void* status, long code, const char* message);
VEMO_BRIDGE_API void VemoStatusCopy(void* status, const void* other);
VEMO_BRIDGE_API void VemoStatusAssign(void* status, const void* other);
VEMO_BRIDGE_API void VemoStatusDestroy(void* status);
VEMO_BRIDGE_API const void* VemoStatusSucceeded();
VEMO_BRIDGE_API void VemoStatusSetNumber(void* status, const char* name, short value);
VEMO_BRIDGE_API void VemoStatusSetText(void* status, const char* name, const char* value);
VEMO_BRIDGE_API long VemoStatusCode(const void* status);
VEMO_BRIDGE_API const char* VemoStatusMessage(const void* status);
VEMO_BRIDGE_API int VemoStatusAttributeCount(const void* status);
VEMO_BRIDGE_API const char* VemoStatusAttributeName(const void* status, int index);
VEMO_BRIDGE_API int VemoStatusAttributeType(const void* status, int index);
VEMO_BRIDGE_API short VemoStatusAttributeNumber(const void* status, int index);
VEMO_BRIDGE_API const char* VemoStatusAttributeText(const void* status, int index);
VEMO_BRIDGE_API int VemoStatusFindAttribute(const void* status, const char* name);

// ---- Diagnostics -----------------------------------------------------------
VEMO_BRIDGE_API void* VemoGetOps();
VEMO_BRIDGE_API bool VemoVerify(void* ops, bool condition, const char* expression, const char* file, long line,
                                const char* function, const char* signature);
VEMO_BRIDGE_API void VemoAssertConstruct(void* functor, void* ops, const char* file, long line, const char* function,
                                         const char* signature, int eventType);
VEMO_BRIDGE_API void VemoAssertDestroy(void* functor);
// `format` is the address of the format's own slot, with its arguments
// behind it, as ProcessAssertMessage receives it.
VEMO_BRIDGE_API bool VemoAssertProcess(void* functor, bool failed, const char** format);
VEMO_BRIDGE_API void VemoMessageConstruct(void* functor, void* ops, int level, int eventType, const char* file,
                                          long line, const char* function, const char* signature);
VEMO_BRIDGE_API void VemoMessageDestroy(void* functor);
VEMO_BRIDGE_API void VemoMessageLog(const void* functor, const char* format, va_list args);
VEMO_BRIDGE_API void VemoLocalOpsConstruct(void* localOps, const void* sourceContext);
VEMO_BRIDGE_API void VemoLocalOpsDestroy(void* localOps);
// Constructs the status to hand back in `result`.
VEMO_BRIDGE_API void VemoLocalOpsReport(void* localOps, void* result, const void* status, long line);

// ---- Strings and memory ------------------------------------------------------
VEMO_BRIDGE_API const char* VemoFindString(const char* text, const char* pattern, int start, int caseSensitivity);
VEMO_BRIDGE_API const char* VemoReverseFindCharacter(const char* text, char character, int caseSensitivity);
VEMO_BRIDGE_API int VemoCompareStrings(const char* a, const char* b, int caseSensitivity);
VEMO_BRIDGE_API char* VemoFormatStringV(const char* format, va_list args);
// The memory manager object itself: its table has no destructor slots, so
// both ABIs call its four operations alike.
VEMO_BRIDGE_API void* VemoGetMemoryManager();
VEMO_BRIDGE_API void* VemoStringAllocate(unsigned long* size);
VEMO_BRIDGE_API void VemoStringRelease(void* block, unsigned long size);

// ---- Machine addresses -------------------------------------------------------
// Each constructs the address string in `result`.
VEMO_BRIDGE_API void VemoMachineAddress(void* result);
VEMO_BRIDGE_API void VemoFilePathConstruct(void* filePath, const char* path);
VEMO_BRIDGE_API void VemoFilePathDestroy(void* filePath);
VEMO_BRIDGE_API void VemoFilePathAddress(const void* filePath, void* result);

// ---- Worker runner -------------------------------------------------------------
// A worker command of the other ABI: `run` runs it and `destroy` destroys it,
// each given `command`. The runner owns it from this call on.
typedef long (*VemoCommandRun)(void* command);
typedef void (*VemoCommandDestroy)(void* command);
VEMO_BRIDGE_API void VemoRunnerConstruct(void* runner, unsigned long value);
VEMO_BRIDGE_API void VemoRunnerDestroy(void* runner);
VEMO_BRIDGE_API long VemoRunnerExecute(void* runner, VemoCommandRun run, VemoCommandDestroy destroy, void* command,
                                       void* callback);

// ---- The stand-in's own controls (VemoStandIn.h) -----------------------------------
VEMO_BRIDGE_API void VemoAddDiagnosticObserver(VemoStandIn::DiagnosticObserver observer, void* context);
VEMO_BRIDGE_API void VemoRemoveDiagnosticObserver(VemoStandIn::DiagnosticObserver observer, void* context);
VEMO_BRIDGE_API void VemoSetLogFile(const char* path);
VEMO_BRIDGE_API void VemoSetVerifyAnswer(bool answer);
VEMO_BRIDGE_API void VemoSetAssertAnswer(bool answer);
VEMO_BRIDGE_API long VemoGetLiveBlockCount();
VEMO_BRIDGE_API long VemoGetAllocatorErrorCount();
VEMO_BRIDGE_API const char* VemoGetLastAllocatorError();
VEMO_BRIDGE_API void VemoFailAllocation(long nth);
VEMO_BRIDGE_API bool VemoIsAllocationFailurePending();
VEMO_BRIDGE_API void VemoSetStringAllocatorGranularity(unsigned long granularity);
VEMO_BRIDGE_API void VemoClearAllocatorEvents();
VEMO_BRIDGE_API long VemoGetAllocatorEventCount();
VEMO_BRIDGE_API void VemoGetAllocatorEvent(long index, VemoStandIn::AllocatorEvent* event);
VEMO_BRIDGE_API void VemoSetMachineIPAddress(const char* address);
VEMO_BRIDGE_API void VemoSetPathMachineIPAddress(const char* address);
VEMO_BRIDGE_API void VemoSetRunnerFailure(long answer);

} // extern "C"
