// MachineAddress_win.cpp - this machine's address and names on Windows.
#include "HostAddress.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

namespace VemoAddress {

// Walks the adapters in the order the system lists them and returns the first address that passes
// every test. A failed query gives "" just as a machine without an address does, and
// ThisMachineAddress then falls back to 127.0.0.1.
std::string PrimaryIPv4Address() {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list's size is known only after a first call, and it can grow
    // between two calls when an adapter comes up.
    ULONG size = 16 * 1024;
    // Elements of eight bytes give the buffer the alignment that the adapter structures need.
    std::vector<ULONGLONG> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        // The division rounds down, so one element is added: 16384 bytes make 2049 elements, 16392
        // bytes. After an overflow, size holds what the call asked for, and the next round
        // allocates that.
        buffer.assign(size / sizeof(ULONGLONG) + 1, 0);
        result = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                      &size);
    }
    if (result != NO_ERROR)
        return "";

    for (const IP_ADAPTER_ADDRESSES* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast;
             unicast = unicast->Next) {
            const SOCKADDR* socketAddress = unicast->Address.lpSockaddr;
            if (!socketAddress || socketAddress->sa_family != AF_INET)
                continue;
            const sockaddr_in* inet = reinterpret_cast<const sockaddr_in*>(socketAddress);
            // The address is in network byte order, so bytes[0] is the first number of the dotted
            // text.
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&inet->sin_addr.s_addr);
            // Some loopback adapters do not say so in their type.
            if (bytes[0] == 127)
                continue;
            return FormatIPv4(bytes);
        }
    }
    return "";
}

std::vector<std::string> ThisMachineNames() {
    std::vector<std::string> names;
    char name[256];
    DWORD length = sizeof name;
    if (GetComputerNameExA(ComputerNameDnsHostname, name, &length) && length > 0)
        names.push_back(std::string(name, length));
    // The first call has overwritten length, so it must be set to the full buffer size again.
    length = sizeof name;
    if (GetComputerNameA(name, &length) && length > 0)
        names.push_back(std::string(name, length));
    return names;
}

std::string HostsFilePath() {
    char folder[MAX_PATH];
    UINT length = GetSystemWindowsDirectoryA(folder, sizeof folder);
    // 0 means failure; a length of the buffer's size or more means that the path did not fit.
    if (length == 0 || length >= sizeof folder)
        return "C:\\Windows\\System32\\drivers\\etc\\hosts";
    return std::string(folder, length) + "\\System32\\drivers\\etc\\hosts";
}

} // namespace VemoAddress
