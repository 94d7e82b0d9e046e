// KarvelHostBridgeFunctions.h - the functions of KarvelHostBridge.dll, one
// row each: KARVEL_HOST_BRIDGE_FUNCTION(Result, Name, (parameters)), which
// stands for `Result Name(parameters) noexcept` with C linkage.
//
// No include guard: it is included once for each use, with the row macro
// defined for that use and undefined after it: KarvelHostBridge.h declares
// the functions, and the host program (Tools/karvel/KarvelModules.*) holds a
// pointer to each and finds it by its name.

// Karvel::RenamePreSA10TransactionLog(databaseFile). On KarvelHostReturned
// `status` is set to the status it returned; otherwise to null.
KARVEL_HOST_BRIDGE_FUNCTION(KarvelHostAnswer, KarvelHostRenameLog,
                            (const char* databaseFile, KarvelHostStatus** status))

// Karvel::UnloadPreSA10Database with the four texts as the utility library's
// strings, which live only for the call. A string that cannot be made is
// passed as the null string that the interface gives after a failed
// allocation, and the library answers its own refusal.
KARVEL_HOST_BRIDGE_FUNCTION(KarvelHostAnswer, KarvelHostUnload,
                            (const char* reloadDirectory, const char* unloadDirectory, const char* connectionString,
                             const char* databasePath, KarvelHostStatus** status))

// Whether the utility library places `path` on this machine: the address of
// the machine that holds it is this machine's, as the unload compares them
// when it chooses between the connection string's DBF and its database path.
// 1 it does, 0 it does not, -1 an address was lost to a failed allocation.
KARVEL_HOST_BRIDGE_FUNCTION(int, KarvelHostPathIsOnThisMachine, (const char* path))

// The status's parts, as Util::Status gives them; an index runs from 0 to
// the count less one. A number attribute has no text (null); a text
// attribute's number is 0.
KARVEL_HOST_BRIDGE_FUNCTION(long, KarvelHostStatusCode, (const KarvelHostStatus* status))
KARVEL_HOST_BRIDGE_FUNCTION(const char*, KarvelHostStatusMessage, (const KarvelHostStatus* status))
KARVEL_HOST_BRIDGE_FUNCTION(int, KarvelHostStatusAttributeCount, (const KarvelHostStatus* status))
KARVEL_HOST_BRIDGE_FUNCTION(const char*, KarvelHostStatusAttributeName, (const KarvelHostStatus* status, int index))
KARVEL_HOST_BRIDGE_FUNCTION(int, KarvelHostStatusAttributeIsText, (const KarvelHostStatus* status, int index))
KARVEL_HOST_BRIDGE_FUNCTION(short, KarvelHostStatusAttributeNumber, (const KarvelHostStatus* status, int index))
KARVEL_HOST_BRIDGE_FUNCTION(const char*, KarvelHostStatusAttributeText, (const KarvelHostStatus* status, int index))

// Destroys the status; null is ignored.
KARVEL_HOST_BRIDGE_FUNCTION(void, KarvelHostFreeStatus, (KarvelHostStatus * status))
