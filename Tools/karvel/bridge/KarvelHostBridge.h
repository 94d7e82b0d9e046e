// KarvelHostBridge.h - what the host program needs of Karvel.dll and of the
// utility library, as plain C functions of a module built in Karvel.dll's own
// C++ ABI.
//
// The program is built by one compiler and runs beside a Karvel.dll and a
// VemoUtilities.dll of another: the product's are Microsoft's, whose
// decorated names and class layouts a MinGW program cannot call. C functions
// are called alike by both, so the program reaches the library only through
// these, in KarvelHostBridge.dll beside Karvel.dll, which it loads when a
// command runs. Each build makes the module in its own ABI, and the program
// is the same in all of them.
#pragma once

#if defined(KarvelHostBridge_EXPORTS)
#  if defined(_WIN32)
#    define KARVEL_HOST_BRIDGE_API __declspec(dllexport)
#  else
#    define KARVEL_HOST_BRIDGE_API __attribute__((visibility("default")))
#  endif
#else
#  define KARVEL_HOST_BRIDGE_API
#endif

// A status that one of the two operations returned, owned by the caller until
// KarvelHostFreeStatus. Its texts live as long as it does.
struct KarvelHostStatus;

// What a call of an operation came to. No C++ exception leaves these
// functions: a std::bad_alloc that the library or the bridge let out, the
// only exception the interface lets out, is answered as
// KarvelHostOutOfMemory, with no status; any other would end the process
// here rather than unwind through the caller's frames of another ABI.
enum KarvelHostAnswer : int {
    KarvelHostReturned = 0,
    KarvelHostOutOfMemory = 1,
};

// The functions, each with what it does: KarvelHostBridgeFunctions.h.
extern "C" {

#define KARVEL_HOST_BRIDGE_FUNCTION(Result, Name, parameters) KARVEL_HOST_BRIDGE_API Result Name parameters noexcept;
#include "KarvelHostBridgeFunctions.h"
#undef KARVEL_HOST_BRIDGE_FUNCTION
}
