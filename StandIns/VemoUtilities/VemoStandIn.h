// VemoStandIn.h - what the stand-in VemoUtilities.dll offers beyond the
// maker's interface: observing diagnostics and steering the answers, for
// tests and for host programs that try the library by hand.
#pragma once

#include "UtilApi.h"

namespace VemoStandIn {

// ---- Diagnostics ----------------------------------------------------------

enum class DiagnosticKind : int {
    Log = 0,    // Ops::MessageFunctor
    Assert = 1, // Ops::AssertFunctor::ProcessAssertMessage
    Verify = 2, // Ops::Verify
    Status = 3, // LocalOps::ReportStatus
};

// One diagnostic as handed to observers. The texts live only during the
// observer call; observers copy what they keep.
struct Diagnostic {
    DiagnosticKind kind;
    int level;     // the log level; 0 for kinds that have none
    int eventType; // 0 for kinds that have none
    const char* file;
    long line;
    const char* function;  // qualified name
    const char* signature; // full signature text
    const char* message;   // formatted message; the expression text for Verify
    bool failed;           // Assert: the assertion failed; Verify: the condition was false
                           // (always, as callers use it); Status: the code is not 0; Log: false
    long statusCode;       // Status: the reported status's code; else 0
};

typedef void (*DiagnosticObserver)(const Diagnostic& diagnostic, void* context);

// Observers are called in the order they were added, on the thread that
// made the diagnostic, after its log line has been written. Once
// RemoveDiagnosticObserver has returned, the observer is called no more,
// from any thread: its context may go.
VEMO_UTILITIES_API void AddDiagnosticObserver(DiagnosticObserver observer, void* context);
VEMO_UTILITIES_API void RemoveDiagnosticObserver(DiagnosticObserver observer, void* context);

// Log lines go to the file named by the environment variable VEMO_LOG_FILE
// (appended), or else to standard error while no observer is registered:
// an observer takes the diagnostics over and shows them itself. A non-null
// path here wins over VEMO_LOG_FILE; null goes back to it.
VEMO_UTILITIES_API void SetLogFile(const char* path);

// What Ops::Verify (for a false condition) and ProcessAssertMessage answer;
// both start as false.
VEMO_UTILITIES_API void SetVerifyAnswer(bool answer);
VEMO_UTILITIES_API void SetAssertAnswer(bool answer);

// ---- String allocator and memory manager ---------------------------------

// Blocks handed out by TStringAllocatorMemAllocate and the memory manager
// and not yet released.
VEMO_UTILITIES_API long GetLiveBlockCount();

// Misuse seen so far: releasing a block never handed out, releasing with
// another size than the block has, freeing a string block through the
// memory manager or the reverse. Each is also written to standard error.
VEMO_UTILITIES_API long GetAllocatorErrorCount();
// The description of the latest misuse, or ""; valid until the next misuse.
VEMO_UTILITIES_API const char* GetLastAllocatorError();

// Makes the Nth allocation from now fail (1: the next one); 0 turns it off.
// Allocations are TStringAllocatorMemAllocate, the memory manager's
// Allocate, AllocateZeroed and Resize, and FormatStringV's result.
VEMO_UTILITIES_API void FailAllocation(long nth);
// True while the failure that FailAllocation asked for has not happened:
// the allocations since then were fewer than its `nth`.
VEMO_UTILITIES_API bool IsAllocationFailurePending();

// The string allocator grants the requested size rounded up to a multiple
// of `granularity` (1, the start value, grants exactly what was asked).
VEMO_UTILITIES_API void SetStringAllocatorGranularity(unsigned long granularity);

enum class AllocatorEventKind : int {
    StringAllocate = 0, // TStringAllocatorMemAllocate
    StringRelease = 1,  // TStringAllocatorMemRelease
    Allocate = 2,       // IMemoryManager::Allocate / AllocateZeroed
    Free = 3,           // IMemoryManager::Free
    Resize = 4,         // IMemoryManager::Resize
};

// One call into the allocator or the memory manager, as recorded.
// For StringRelease and Free, `requested` is the size passed (0 for Free),
// `granted` the size the block had (0 for a block never handed out), and
// `failed` marks a misuse, which leaves the block as it was.
struct AllocatorEvent {
    AllocatorEventKind kind;
    const void* block;       // the block given, released or resized (before the move); null if none
    const void* resultBlock; // Resize: the block afterwards; else equal to `block`
    unsigned long requested; // the size asked for or passed
    unsigned long granted;   // the size granted; 0 when the call failed
    bool failed;
};

// The calls recorded since the last ClearAllocatorEvents (at most the last
// 4096), oldest first; an index out of range gives a zero-filled event.
VEMO_UTILITIES_API void ClearAllocatorEvents();
VEMO_UTILITIES_API long GetAllocatorEventCount();
VEMO_UTILITIES_API AllocatorEvent GetAllocatorEvent(long index);

// ---- Machine addresses ----------------------------------------------------

// Overrides the answer of Util::GetMachineIPAddress(); null restores the real one.
VEMO_UTILITIES_API void SetMachineIPAddress(const char* address);
// Overrides the answer of FileSystem::FilePath::GetMachineIPAddress() for
// every path; null restores the real one.
VEMO_UTILITIES_API void SetPathMachineIPAddress(const char* address);

// ---- Worker runner --------------------------------------------------------

// When non-zero, AsynchronousOperation::DoExecute answers this negative value
// without running the command (it still destroys it); 0 restores running.
// When no thread can be started for the command, DoExecute answers -1.
VEMO_UTILITIES_API void SetRunnerFailure(long answer);

} // namespace VemoStandIn
