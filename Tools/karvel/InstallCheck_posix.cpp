// InstallCheck_posix.cpp - on Linux there is no Windows install to check:
// the modules beside the program are shared objects.
#include "InstallCheck.h"

namespace KarvelHost {

InstallLookup SystemInstallLookup(std::string& unavailable) {
    unavailable = "check-install reads a Windows install, Karvel.dll and the DLLs it imports; this karvel runs on "
                  "Linux, beside shared objects";
    return InstallLookup();
}

} // namespace KarvelHost
