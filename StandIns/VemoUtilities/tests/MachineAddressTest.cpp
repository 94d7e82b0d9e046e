// MachineAddressTest.cpp - this machine's address and the address of the
// machine that holds a path, through the exported interface, with the
// stand-in's overrides.
#include "MachineAddress.h"
#include "VemoStandIn.h"

#include <gtest/gtest.h>

#include <string>

#include "HostAddress.h"
#include "VemoTestSupport.h"

namespace {

// A null string becomes "(null)", so that a failed answer cannot pass for an empty one in the
// comparisons.
std::string Text(const Util::TString<>& text) {
    return text.IsNull() ? "(null)" : text.GetData();
}

std::string AddressOfPath(const char* path) {
    return Text(FileSystem::FilePath(path).GetMachineIPAddress());
}

class MachineAddress : public testing::Test {
protected:
    Testing::StandInDefaults m_defaults;
};

TEST_F(MachineAddress, IsTheFirstInterfaceAddressOrLoopback) {
    // The expected value is read from the machine that runs the test; an empty primary address
    // means that loopback must be the answer.
    std::string primary = VemoAddress::PrimaryIPv4Address();
    EXPECT_EQ(Text(Util::GetMachineIPAddress()), primary.empty() ? "127.0.0.1" : primary);
}

TEST_F(MachineAddress, PathsOnThisMachineGiveThisMachinesAddress) {
    const std::string thisMachine = Text(Util::GetMachineIPAddress());
    // None of these names another machine: null and empty, paths with and without a drive or root,
    // two backslashes with no name after them, a "\\?\" prefix whose "?" must not be read as a
    // host, and localhost in either case, with or without a share.
    const char* paths[] = {
        nullptr,          "",     "C:\\data\\old.db",        "data\\old.db",
        "\\data\\old.db", "\\\\", "\\\\?\\C:\\data\\old.db", "\\\\localhost\\share\\old.db",
        "\\\\LOCALHOST",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path ? path : "(null)");
        EXPECT_EQ(AddressOfPath(path), thisMachine);
    }
    // The machine's own names depend on where the test runs, so they are asked for here, and the
    // trace tells which one failed.
    for (const std::string& name : VemoAddress::ThisMachineNames()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AddressOfPath(("\\\\" + name + "\\share\\old.db").c_str()), thisMachine);
    }
}

TEST_F(MachineAddress, OtherMachinesGiveTheirLiteralOrNothing) {
    EXPECT_EQ(AddressOfPath("\\\\10.1.2.3\\share\\old.db"), "10.1.2.3");
    // .invalid is reserved: no hosts file names it, and no machine has it.
    EXPECT_EQ(AddressOfPath("\\\\no-such-host.invalid\\share\\old.db"), "");
}

TEST_F(MachineAddress, OverridesReplaceTheAnswersUntilCleared) {
    // The true address is read before any override is set, to compare with once they are cleared.
    const std::string real = Text(Util::GetMachineIPAddress());

    VemoStandIn::SetMachineIPAddress("10.9.8.7");
    EXPECT_EQ(Text(Util::GetMachineIPAddress()), "10.9.8.7");
    EXPECT_EQ(AddressOfPath("C:\\data\\old.db"), "10.9.8.7") << "a local path must stay equal to this machine";
    EXPECT_EQ(AddressOfPath("\\\\localhost\\share"), "10.9.8.7");
    EXPECT_EQ(AddressOfPath("\\\\10.1.2.3\\share"), "10.1.2.3");

    // The path override wins over both the machine override and a literal in the path, but leaves
    // the machine's own address at 10.9.8.7.
    VemoStandIn::SetPathMachineIPAddress("10.0.0.5");
    EXPECT_EQ(AddressOfPath("C:\\data\\old.db"), "10.0.0.5");
    EXPECT_EQ(AddressOfPath("\\\\10.1.2.3\\share"), "10.0.0.5");
    EXPECT_EQ(Text(Util::GetMachineIPAddress()), "10.9.8.7");

    VemoStandIn::SetPathMachineIPAddress("");
    EXPECT_EQ(AddressOfPath("C:\\data\\old.db"), "") << "an empty override is an override";

    // Only null clears an override; the empty string above counted as an answer.
    VemoStandIn::SetPathMachineIPAddress(nullptr);
    VemoStandIn::SetMachineIPAddress(nullptr);
    EXPECT_EQ(Text(Util::GetMachineIPAddress()), real);
    EXPECT_EQ(AddressOfPath("C:\\data\\old.db"), real);
}

TEST_F(MachineAddress, TheAnswersGoBackToTheStringAllocatorWhenReleased) {
    // Both modules make their shared empty block on first use and keep it.
    Util::TString<> warmUp;
    AddressOfPath("\\\\no-such-host.invalid\\share");

    // Counting starts after the warm-up, or the empty blocks that stay alive would look like
    // leaks.
    Testing::LiveBlocks liveBlocks;
    {
        Util::TString<> thisMachine = Util::GetMachineIPAddress();
        Util::TString<> other = FileSystem::FilePath("\\\\10.1.2.3\\share").GetMachineIPAddress();
        // Each of the two strings still holds one block; leaving the scope must give both back.
        EXPECT_EQ(liveBlocks.Added(), 2);
    }
    EXPECT_EQ(liveBlocks.Added(), 0);
}

TEST_F(MachineAddress, AFailedAllocationGivesANullString) {
    // The next allocation fails, and the caller must see a null string rather than an empty one.
    VemoStandIn::FailAllocation(1);
    Util::TString<> address = Util::GetMachineIPAddress();
    EXPECT_TRUE(address.IsNull()) << Text(address);
}

} // namespace
