// EngineTestSupport_posix.cpp - the engine tests' support on Linux.
#include "EngineTestPlatform.h"
#include "EngineTestSupport.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace Testing {

// Supplies the Linux side: paths go to the shell unchanged, the helper programs come from build
// macros, and WindowsForm only swaps the slashes. ForeignLock takes a record lock on the file's
// first byte and keeps the descriptor, since closing it drops the lock.
std::string NativeForm(const fs::path& path) {
    return path.string();
}

fs::path ShellProgram() {
    return KARVEL_SQLITE_SHELL;
}

fs::path UnloadUntilKilledProgram() {
    return KARVEL_UNLOAD_UNTIL_KILLED;
}

std::string CommandLine(const std::string& command) {
    return command;
}

std::string WindowsForm(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

fs::path DebianFile(const std::string& path) {
    return fs::path(path);
}

bool MakeSymbolicLink(const fs::path& target, const fs::path& link) {
    std::error_code error;
    fs::create_symlink(target, link, error);
    return !error;
}

ForeignLock::~ForeignLock() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

bool ForeignLock::Take(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    // F_SETLK does not wait: a byte that another process holds fails at once. Record locks belong
    // to the process, so two holds within one process do not conflict.
    if (::fcntl(descriptor, F_SETLK, &range) != 0) {
        ::close(descriptor);
        return false;
    }
    m_handle = descriptor;
    return true;
}

} // namespace Testing
