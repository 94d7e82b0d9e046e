// MachineAddress.h - addresses of this machine and of the machine that holds a path.
#pragma once

#include "TString.h"
#include "UtilApi.h"

namespace Util {

// This machine's primary IPv4 address as text; "127.0.0.1" when it has no
// address but loopback.
VEMO_UTILITIES_API TString<> GetMachineIPAddress();

} // namespace Util

namespace FileSystem {

class FilePath {
public:
    VEMO_UTILITIES_API explicit FilePath(const char* path);
    VEMO_UTILITIES_API ~FilePath();
    FilePath(const FilePath&) = delete;
    FilePath& operator=(const FilePath&) = delete;

    // The address text of the machine that holds the path: for \\HOST\share\...
    // the address of HOST, for any other path this machine's address. Equal
    // texts mean the same machine.
    VEMO_UTILITIES_API Util::TString<> GetMachineIPAddress() const;

private:
    char* m_path;
};

} // namespace FileSystem
