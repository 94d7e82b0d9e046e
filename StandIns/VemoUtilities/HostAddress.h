// HostAddress.h - inside the stand-in: which machine holds a path, worked
// out without network traffic, and the platform facts it needs.
#pragma once

#include <string>
#include <vector>

namespace VemoAddress {

// ---- Plain rules, the same on every platform -----------------------------

// The host that a UNC path names: HOST for \\HOST\share\..., for \\HOST
// alone and for the long form \\?\UNC\HOST\...; "" for every other path
// (null, "", C:\..., relative, \\ without a host, \\?\C:\..., \\.\device).
// Forward slashes count as backslashes, as Windows counts them.
std::string UncHost(const char* path);

// Four dot-separated decimal numbers of at most 255, nothing else.
bool IsIPv4Literal(const std::string& text);

// Dotted text of an IPv4 address given in network byte order.
std::string FormatIPv4(const unsigned char bytes[4]);

// The IPv4 address that the text of a hosts file gives `name`, compared
// without regard to ASCII case; "" when no line names it. Lines are an
// address followed by names, "#" starts a comment; lines with an IPv6
// address are skipped, and the first line that names `name` wins.
std::string LookUpHosts(const std::string& hostsText, const std::string& name);

struct ThisMachine {
    std::string address;            // this machine's address text
    std::vector<std::string> names; // the names this machine answers to, besides "localhost"
};

// The address text of `host`: an IPv4 literal as it stands; "localhost" or
// one of this machine's names (ASCII case ignored) gives this machine's
// address; any other name the hosts text's address for it, or "" when the
// hosts text does not know it: another machine whose address we cannot
// tell, which must not compare equal to any address.
std::string ResolveHost(const std::string& host, const ThisMachine& machine, const std::string& hostsText);

// ---- Platform facts (MachineAddress_posix.cpp / MachineAddress_win.cpp) ----

// The first IPv4 address of an interface that is up and not loopback, or
// "" when there is none.
std::string PrimaryIPv4Address();

// The names this machine goes by: its host name (and on Windows also its
// NetBIOS name).
std::vector<std::string> ThisMachineNames();

// Where the hosts file lies.
std::string HostsFilePath();

} // namespace VemoAddress
