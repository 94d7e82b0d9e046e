// EngineTestPlatform.h - what the engine tests' support does each platform's
// way (EngineTestSupport_win.cpp, EngineTestSupport_posix.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace Testing {

// The path as the system's shell and its programs take it.
std::string NativeForm(const std::filesystem::path& path);

// The programs that the tests run: on Windows those beside this program, on
// Linux those that the build names.
std::filesystem::path ShellProgram();
std::filesystem::path UnloadUntilKilledProgram();

// What std::system runs for `command`, a quoted program and its arguments.
std::string CommandLine(const std::string& command);

// Makes `link` a symbolic link to `target`, as a Unix program makes it, so
// that under Wine it is a Unix link that Windows programs see through: false
// where none can be made.
bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link);

// A hold on the first byte of a file, taken as an unload of the other build
// takes it: on Linux the record lock that Wine makes of a Windows unload's
// byte-range lock, and under Windows a byte-range lock through a handle of
// its own. Released with the object.
class ForeignLock {
public:
    ForeignLock() = default;
    ~ForeignLock();
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    // Whether the hold was taken; false when another holds the byte, or the
    // file cannot be opened or made.
    bool Take(const std::filesystem::path& file);

private:
    std::intptr_t m_handle = -1;
};

} // namespace Testing
