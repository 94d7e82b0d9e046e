// KarvelHostBridge.cpp - the bridge's functions over Karvel.h and the utility
// library's interface. It is built where no C++ standard library exists
// (Microsoft's ABI here), so it uses nothing beyond those two.
#include "KarvelHostBridge.h"

#include "Karvel.h"
#include "MachineAddress.h"
#include "Status.h"
#include "StringFunctions.h"
#include "TString.h"

#if defined(_MSC_VER)
#  include "MicrosoftException.h"
#else
#  include <new>
#endif

namespace {

const Util::Status& Of(const KarvelHostStatus* status) {
    return *reinterpret_cast<const Util::Status*>(status);
}

// Runs `call`, which returns a Util::Status, and gives the caller a copy of
// it on the heap. The status is made in place from the call's result, so no
// copy of it is made that could fail after the operation has run.
template <typename Call>
KarvelHostAnswer Answer(KarvelHostStatus** status, Call call) {
    *status = nullptr;
    try {
        *status = reinterpret_cast<KarvelHostStatus*>(new Util::Status(call()));
        return KarvelHostReturned;
    } catch (const std::bad_alloc&) {
        return KarvelHostOutOfMemory;
    }
}

} // namespace

KarvelHostAnswer KarvelHostRenameLog(const char* databaseFile, KarvelHostStatus** status) noexcept {
    return Answer(status, [databaseFile] { return Karvel::RenamePreSA10TransactionLog(databaseFile); });
}

KarvelHostAnswer KarvelHostUnload(const char* reloadDirectory, const char* unloadDirectory,
                                  const char* connectionString, const char* databasePath,
                                  KarvelHostStatus** status) noexcept {
    // The strings are made inside the call and go before it returns, on the
    // way out of a std::bad_alloc as well, so that no block outlives it.
    return Answer(status, [&] {
        Util::TString<> reload(reloadDirectory);
        Util::TString<> unload(unloadDirectory);
        Util::TString<> connection(connectionString);
        Util::TString<> database(databasePath);
        return Karvel::UnloadPreSA10Database(reload, unload, connection, database);
    });
}

int KarvelHostPathIsOnThisMachine(const char* path) noexcept {
    try {
        FileSystem::FilePath filePath(path);
        Util::TString<> thisMachine = Util::GetMachineIPAddress();
        Util::TString<> pathMachine = filePath.GetMachineIPAddress();
        if (thisMachine.IsNull() || pathMachine.IsNull())
            return -1;
        return Util::CompareStrings(pathMachine.GetData(), thisMachine.GetData(), Util::CaseInsensitive) ==
                       Util::StringEqual
                   ? 1
                   : 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

long KarvelHostStatusCode(const KarvelHostStatus* status) noexcept {
    return Of(status).GetCode();
}

const char* KarvelHostStatusMessage(const KarvelHostStatus* status) noexcept {
    return Of(status).GetMessageText();
}

int KarvelHostStatusAttributeCount(const KarvelHostStatus* status) noexcept {
    return Of(status).GetAttributeCount();
}

const char* KarvelHostStatusAttributeName(const KarvelHostStatus* status, int index) noexcept {
    return Of(status).GetAttributeName(index);
}

int KarvelHostStatusAttributeIsText(const KarvelHostStatus* status, int index) noexcept {
    return Of(status).GetAttributeType(index) == Util::Status::AttributeText ? 1 : 0;
}

short KarvelHostStatusAttributeNumber(const KarvelHostStatus* status, int index) noexcept {
    return Of(status).GetAttributeNumber(index);
}

const char* KarvelHostStatusAttributeText(const KarvelHostStatus* status, int index) noexcept {
    return Of(status).GetAttributeText(index);
}

void KarvelHostFreeStatus(KarvelHostStatus* status) noexcept {
    delete reinterpret_cast<Util::Status*>(status);
}
