// HostAddressTest.cpp - which machine a path names: UNC hosts, IPv4
// literals, hosts-file lookup and this machine's own names.
#include "HostAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UncHost, IsTheNameBetweenTheLeadingSeparatorsAndTheNextOne) {
    struct Case {
        const char* path;
        const char* host;
    };
    const Case cases[] = {
        {"\\\\DBSERVER\\data\\old.db", "DBSERVER"},
        {"\\\\dbserver", "dbserver"},
        {"\\\\dbserver\\", "dbserver"},
        {"\\\\10.1.2.3\\share\\a.db", "10.1.2.3"},
        {"//dbserver/data/old.db", "dbserver"},
        {"\\/dbserver\\data", "dbserver"},
        {"\\\\?\\UNC\\dbserver\\share\\a.db", "dbserver"},
        {"\\\\?\\unc\\dbserver", "dbserver"},
        {"\\\\.\\UNC\\dbserver\\share", "dbserver"},
        // Not another machine.
        {nullptr, ""},
        {"", ""},
        {"C:\\data\\old.db", ""},
        {"data\\old.db", ""},
        {"\\data\\old.db", ""},
        {"\\\\", ""},
        {"\\\\\\share", ""},
        {"\\\\?\\C:\\data\\old.db", ""},
        {"\\\\.\\PhysicalDrive0", ""},
        {"\\\\?\\UNCX\\dbserver", ""},
    };
    for (const Case& test : cases) {
        // A null path is valid input and gives an empty host, so the trace needs a text to show in
        // its place.
        SCOPED_TRACE(test.path ? test.path : "(null)");
        EXPECT_EQ(VemoAddress::UncHost(test.path), test.host);
    }
}

// Leading zeros are allowed, as in 192.168.001.010. Exactly four groups are needed, none empty,
// signed or above 255, with nothing after the last.
TEST(IsIPv4Literal, AcceptsFourDecimalNumbersUpTo255) {
    struct Case {
        const char* text;
        bool literal;
    };
    const Case cases[] = {
        {"10.1.2.3", true},   {"0.0.0.0", true}, {"255.255.255.255", true}, {"192.168.001.010", true},
        {"256.1.1.1", false}, {"1.2.3", false},  {"1.2.3.4.5", false},      {"1.2.3.", false},
        {".1.2.3", false},    {"1..2.3", false}, {"1.2.3.4x", false},       {"1234.1.1.1", false},
        {"dbserver", false},  {"", false},       {"1.2.3.-4", false},       {"::1", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(VemoAddress::IsIPv4Literal(test.text), test.literal);
    }
}

// Mixes what a parser meets: tabs and runs of spaces, both kinds of line end, comments on their
// own and after names, a blank line, an address without names, and a last line that is not
// terminated.
constexpr char kHostsText[] = "# Hosts of the test network\r\n"
                              "127.0.0.1\tlocalhost\r\n"
                              "::1 localhost ip6-localhost dbv6\r\n"
                              "10.0.0.5   DBServer dbserver.corp.example   # the old engine\r\n"
                              "10.0.0.6 backup\r\n"
                              "#10.0.0.7 commented\r\n"
                              "10.0.0.8 backup\r\n"
                              "   \r\n"
                              "10.0.0.9\r\n"
                              "not-an-address somehost\n"
                              "10.0.0.10 lastline";

TEST(LookUpHosts, GivesTheAddressOfTheFirstLineThatNamesTheHost) {
    struct Case {
        const char* name;
        const char* address;
    };
    const Case cases[] = {
        {"DBServer", "10.0.0.5"},
        {"dbserver", "10.0.0.5"},
        {"DBSERVER.corp.example", "10.0.0.5"},
        {"backup", "10.0.0.6"},
        {"lastline", "10.0.0.10"},
        {"localhost", "127.0.0.1"},
        {"commented", ""},
        {"dbv6", ""},
        {"somehost", ""},
        {"the", ""},
        {"dbserver.corp", ""},
        {"unknown", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(VemoAddress::LookUpHosts(kHostsText, test.name), test.address);
    }
    EXPECT_EQ(VemoAddress::LookUpHosts("", "dbserver"), "");
}

TEST(ResolveHost, SeparatesThisMachineFromOthersWithoutTheNetwork) {
    // The machine is passed in as data, so the results do not depend on where the test runs.
    const VemoAddress::ThisMachine machine{"192.168.5.20", {"buildbox.corp.example", "BUILDBOX"}};
    struct Case {
        const char* host;
        const char* address;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.1.2.3"},
        {"192.168.5.20", "192.168.5.20"},
        {"127.0.0.1", "127.0.0.1"},
        {"localhost", "192.168.5.20"},
        {"LocalHost", "192.168.5.20"},
        {"buildbox", "192.168.5.20"},
        {"BuildBox.Corp.Example", "192.168.5.20"},
        {"dbserver", "10.0.0.5"},
        {"backup", "10.0.0.6"},
        {"elsewhere", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.host);
        EXPECT_EQ(VemoAddress::ResolveHost(test.host, machine, kHostsText), test.address);
    }
}

TEST(FormatIPv4, WritesTheBytesInNetworkOrder) {
    const unsigned char bytes[4] = {192, 168, 0, 255};
    EXPECT_EQ(VemoAddress::FormatIPv4(bytes), "192.168.0.255");
}

// Asks the real machine, so it checks the form of the answers and not their values. No address is
// acceptable; no name is not.
TEST(ThisMachine, HasAnIPv4AddressOtherThanLoopbackOrNone) {
    std::string address = VemoAddress::PrimaryIPv4Address();
    if (!address.empty()) {
        EXPECT_TRUE(VemoAddress::IsIPv4Literal(address)) << address;
        // Comparing the first four characters rules out the whole 127.x.x.x loopback range, not
        // just 127.0.0.1.
        EXPECT_NE(address.substr(0, 4), "127.") << address;
    }
    std::vector<std::string> names = VemoAddress::ThisMachineNames();
    ASSERT_FALSE(names.empty()) << "this machine has no name";
    for (const std::string& name : names)
        EXPECT_FALSE(name.empty());
}

} // namespace
