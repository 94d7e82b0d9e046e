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

extern "C" {

// Karvel::RenamePreSA10TransactionLog(databaseFile). On KarvelHostReturned
// `status` is set to the status it returned; otherwise to null.
KARVEL_HOST_BRIDGE_API KarvelHostAnswer KarvelHostRenameLog(const char* databaseFile,
                                                            KarvelHostStatus** status) noexcept;

// Karvel::UnloadPreSA10Database with the four texts as the utility library's
// strings, which live only for the call. A string that cannot be made is
// passed as the null string that the interface gives after a failed
// allocation, and the library answers its own refusal.
KARVEL_HOST_BRIDGE_API KarvelHostAnswer KarvelHostUnload(const char* reloadDirectory, const char* unloadDirectory,
                                                         const char* connectionString, const char* databasePath,
                                                         KarvelHostStatus** status) noexcept;

// Whether the utility library places `path` on this machine: the address of
// the machine that holds it is this machine's, as the unload compares them
// when it chooses between the connection string's DBF and its database path.
// 1 it does, 0 it does not, -1 an address was lost to a failed allocation.
KARVEL_HOST_BRIDGE_API int KarvelHostPathIsOnThisMachine(const char* path) noexcept;

// The status's parts, as Util::Status gives them; an index runs from 0 to
// the count less one. A number attribute has no text (null); a text
// attribute's number is 0.
KARVEL_HOST_BRIDGE_API long KarvelHostStatusCode(const KarvelHostStatus* status) noexcept;
KARVEL_HOST_BRIDGE_API const char* KarvelHostStatusMessage(const KarvelHostStatus* status) noexcept;
KARVEL_HOST_BRIDGE_API int KarvelHostStatusAttributeCount(const KarvelHostStatus* status) noexcept;
KARVEL_HOST_BRIDGE_API const char* KarvelHostStatusAttributeName(const KarvelHostStatus* status, int index) noexcept;
KARVEL_HOST_BRIDGE_API int KarvelHostStatusAttributeIsText(const KarvelHostStatus* status, int index) noexcept;
KARVEL_HOST_BRIDGE_API short KarvelHostStatusAttributeNumber(const KarvelHostStatus* status, int index) noexcept;
KARVEL_HOST_BRIDGE_API const char* KarvelHostStatusAttributeText(const KarvelHostStatus* status, int index) noexcept;

// Destroys the status; null is ignored.
KARVEL_HOST_BRIDGE_API void KarvelHostFreeStatus(KarvelHostStatus* status) noexcept;
}
