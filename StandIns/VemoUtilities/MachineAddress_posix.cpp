// MachineAddress_posix.cpp - this machine's address and names on Linux.
#include "HostAddress.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace VemoAddress {

std::string PrimaryIPv4Address() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return "";
    std::string address;
    for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // Interfaces without an address (a tunnel that is down) have a null
        // ifa_addr.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const sockaddr_in* inet = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&inet->sin_addr.s_addr);
        // An address in 127/8 is this machine talking to itself, whatever
        // the interface says.
        if (bytes[0] == 127)
            continue;
        address = FormatIPv4(bytes);
        break;
    }
    freeifaddrs(interfaces);
    return address;
}

std::vector<std::string> ThisMachineNames() {
    char name[256] = {};
    // gethostname may leave a cut-off name without its NUL.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return {};
    return {name};
}

std::string HostsFilePath() {
    return "/etc/hosts";
}

} // namespace VemoAddress
