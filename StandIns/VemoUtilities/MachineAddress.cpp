// MachineAddress.cpp - this machine's address, and the address of the
// machine that holds a path, with the stand-in's overrides.
#include "MachineAddress.h"
#include "VemoStandIn.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "HostAddress.h"

namespace {

// An override is either unset or a text, "" included.
struct AddressOverride {
    bool set = false;
    std::string address;
};

struct Overrides {
    std::mutex mutex;
    AddressOverride machine;
    AddressOverride path;
};

Overrides& TheOverrides() {
    static Overrides* overrides = new Overrides;
    return *overrides;
}

bool ReadOverride(AddressOverride Overrides::*which, std::string& address) {
    Overrides& overrides = TheOverrides();
    std::lock_guard<std::mutex> lock(overrides.mutex);
    const AddressOverride& chosen = overrides.*which;
    address = chosen.address;
    return chosen.set;
}

void WriteOverride(AddressOverride Overrides::*which, const char* address) {
    Overrides& overrides = TheOverrides();
    std::lock_guard<std::mutex> lock(overrides.mutex);
    AddressOverride& chosen = overrides.*which;
    chosen.set = address != nullptr;
    chosen.address = address ? address : "";
}

std::string ThisMachineAddress() {
    std::string address;
    if (ReadOverride(&Overrides::machine, address))
        return address;
    address = VemoAddress::PrimaryIPv4Address();
    return address.empty() ? "127.0.0.1" : address;
}

// An unreadable hosts file reads as an empty one: its names are then
// unknown, as they would be to a resolver that cannot read it either.
std::string ReadTextFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

namespace Util {

TString<> GetMachineIPAddress() {
    return TString<>(ThisMachineAddress().c_str());
}

} // namespace Util

namespace FileSystem {

FilePath::FilePath(const char* path) : m_path(nullptr) {
    if (!path)
        return;
    size_t size = std::strlen(path) + 1;
    m_path = new char[size];
    std::memcpy(m_path, path, size);
}

FilePath::~FilePath() {
    delete[] m_path;
}

Util::TString<> FilePath::GetMachineIPAddress() const {
    std::string address;
    if (ReadOverride(&Overrides::path, address))
        return Util::TString<>(address.c_str());

    std::string host = VemoAddress::UncHost(m_path);
    if (host.empty())
        return Util::TString<>(ThisMachineAddress().c_str());
    VemoAddress::ThisMachine machine{ThisMachineAddress(), VemoAddress::ThisMachineNames()};
    address = VemoAddress::ResolveHost(host, machine, ReadTextFile(VemoAddress::HostsFilePath()));
    return Util::TString<>(address.c_str());
}

} // namespace FileSystem

namespace VemoStandIn {

void SetMachineIPAddress(const char* address) {
    WriteOverride(&Overrides::machine, address);
}

void SetPathMachineIPAddress(const char* address) {
    WriteOverride(&Overrides::path, address);
}

} // namespace VemoStandIn
