// HostAddress.cpp - UNC hosts and hosts-file lookup, as plain text rules.
#include "HostAddress.h"

#include <cstdio>
#include <sstream>

namespace VemoAddress {

namespace {

bool IsSeparator(char character) {
    return character == '\\' || character == '/';
}

// Works on plain ASCII whatever the locale, and leaves bytes outside A to Z unchanged, including
// negative char values that std::tolower can't take.
char LowerAscii(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t index = 0; index < a.size(); ++index) {
        if (LowerAscii(a[index]) != LowerAscii(b[index]))
            return false;
    }
    return true;
}

} // namespace

std::string UncHost(const char* path) {
    // The order of the tests keeps reads inside the string: for a path of one backslash, path[1]
    // is the terminator and the test stops there.
    if (!path || !IsSeparator(path[0]) || !IsSeparator(path[1]))
        return "";
    const char* host = path + 2;

    // \\?\ and \\.\ open the device namespace: only \\?\UNC\HOST\... there
    // names another machine; \\?\C:\... and \\.\PhysicalDrive0 are local.
    if ((host[0] == '?' || host[0] == '.') && IsSeparator(host[1])) {
        const char* rest = host + 2;
        // Each comparison fails on the terminator, so a short rest such as "UN" is never read past
        // its end.
        bool isUnc = LowerAscii(rest[0]) == 'u' && LowerAscii(rest[1]) == 'n' && LowerAscii(rest[2]) == 'c' &&
                     IsSeparator(rest[3]);
        if (!isUnc)
            return "";
        // Skips "UNC" and its separator, so \\?\UNC\HOST\share gives HOST.
        host = rest + 4;
    }

    const char* end = host;
    while (*end && !IsSeparator(*end))
        ++end;
    return std::string(host, end);
}

bool IsIPv4Literal(const std::string& text) {
    int parts = 0;
    size_t position = 0;
    while (true) {
        size_t digits = 0;
        int value = 0;
        // A fourth digit is read so that the length check below can reject it, while stopping
        // there keeps value at 9999 or less, far from overflow.
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' && digits < 4) {
            value = value * 10 + (text[position] - '0');
            ++position;
            ++digits;
        }
        // No digits covers empty text, "1..2" and a trailing dot as in "1.2.3.". Leading zeros
        // pass and are read as decimal.
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        ++parts;
        if (position == text.size())
            return parts == 4;
        if (text[position] != '.' || parts == 4)
            return false;
        ++position;
    }
}

std::string FormatIPv4(const unsigned char bytes[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::string LookUpHosts(const std::string& hostsText, const std::string& name) {
    std::istringstream lines(hostsText);
    std::string line;
    while (std::getline(lines, line)) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string address;
        // Blank lines, comment lines and IPv6 entries such as "::1 localhost" are skipped here.
        if (!(fields >> address) || !IsIPv4Literal(address))
            continue;
        std::string alias;
        // Any name after the address can match, and the first matching line in the file wins.
        while (fields >> alias) {
            if (EqualIgnoringCase(alias, name))
                return address;
        }
    }
    return "";
}

std::string ResolveHost(const std::string& host, const ThisMachine& machine, const std::string& hostsText) {
    // The order sets the precedence: a literal comes back unchanged, and this machine's own names
    // win over entries for them in the hosts text.
    if (IsIPv4Literal(host))
        return host;
    if (EqualIgnoringCase(host, "localhost"))
        return machine.address;
    for (const std::string& name : machine.names) {
        if (EqualIgnoringCase(host, name))
            return machine.address;
    }
    return LookUpHosts(hostsText, host);
}

} // namespace VemoAddress
