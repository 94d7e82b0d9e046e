// Win32.h - the few Win32 calls the project makes: module loading, the
// module entry and a slim lock. On Windows this is <windows.h>; elsewhere a
// small layer over the dynamic loader and POSIX threads stands in for it.
#pragma once

#if defined(_WIN32)

#  include <windows.h>

#else

#  include <pthread.h>

#  include <cstdint>

typedef int BOOL;
typedef uint32_t DWORD;
typedef void* LPVOID;
typedef void* HMODULE;
typedef HMODULE HINSTANCE;
typedef int (*FARPROC)();

#  define TRUE 1
#  define FALSE 0
#  define WINAPI __attribute__((stdcall))

#  define DLL_PROCESS_DETACH 0
#  define DLL_PROCESS_ATTACH 1
#  define DLL_THREAD_ATTACH 2
#  define DLL_THREAD_DETACH 3

// A module named "NAME.dll" is the shared object "libNAME.so". A name without
// a folder is looked for beside the main program only, the first place
// Windows looks; our modules are never installed system-wide.
HMODULE LoadLibraryA(const char* fileName);
// "_Name@N", the stdcall decoration of a Windows export, finds the plain
// symbol "Name": ELF symbol names cannot hold "@".
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
// The handle of a module that is loaded already, without taking a
// reference; null when it is not loaded. A bare name finds the loaded module
// of that name wherever it was loaded from.
HMODULE GetModuleHandleA(const char* moduleName);
// The full path of a loaded module, or of the main program for a null
// handle. Answers the length copied, 0 on failure; the text is cut to fit.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);
// Linux sends modules no thread notifications to turn off.
BOOL DisableThreadLibraryCalls(HMODULE module);

// A slim lock, taken exclusively only. As on Windows, SRWLOCK_INIT is all a
// lock needs: a process-wide one is a constant, made by no constructor, and
// is never destroyed. It is not recursive; its owner releases it.
typedef struct {
    pthread_mutex_t mutex;
} SRWLOCK, *PSRWLOCK;
#  define SRWLOCK_INIT                                                                                                 \
    { PTHREAD_MUTEX_INITIALIZER }
void AcquireSRWLockExclusive(PSRWLOCK lock);
void ReleaseSRWLockExclusive(PSRWLOCK lock);

#endif

// GetProcAddress answers a FARPROC, to be cast to the entry point's real
// type. GCC accepts the cast through void (*)() without -Wcast-function-type.
template <typename Proc>
Proc GetProcAddressAs(HMODULE module, const char* procName) {
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, procName)));
}
