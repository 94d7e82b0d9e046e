// EngineFiles_posix.cpp - the engine's file operations on POSIX systems.
#include "EngineFiles.h"
#include "EnginePaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DBToolsEngine {
namespace {

std::string SystemError(int error) {
    return std::strerror(error != 0 ? error : EIO);
}

bool Fail(std::string& error) {
    error = SystemError(errno);
    return false;
}

FileIdentity IdentityOfStatus(const struct stat& status) {
    FileIdentity identity;
    identity.volume = static_cast<unsigned long long>(status.st_dev);
    identity.file = static_cast<unsigned long long>(status.st_ino);
    identity.known = true;
    return identity;
}

} // namespace

PathKind KindOf(const std::string& nativePath) {
    struct stat status;
    if (lstat(nativePath.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    if (S_ISREG(status.st_mode))
        return PathKind::File;
    return S_ISDIR(status.st_mode) ? PathKind::Folder : PathKind::Other;
}

FileIdentity IdentityOf(const std::string& nativePath) {
    struct stat status;
    return lstat(nativePath.c_str(), &status) == 0 ? IdentityOfStatus(status) : FileIdentity();
}

FileIdentity TargetIdentityOf(const std::string& nativePath) {
    struct stat status;
    return stat(nativePath.c_str(), &status) == 0 ? IdentityOfStatus(status) : FileIdentity();
}

unsigned long LinkCount(const std::string& nativePath) {
    struct stat status;
    return lstat(nativePath.c_str(), &status) == 0 ? static_cast<unsigned long>(status.st_nlink) : 0;
}

// Any program may truncate a file that another has mapped, and the mapping's
// reader then gets SIGBUS.
bool MappedReadsAreSafe() {
    return false;
}

void NewFile::Release() {
    if (m_handle != kNoHandle)
        ::close(static_cast<int>(m_handle));
    m_handle = kNoHandle;
}

bool NewFile::Create(const std::string& nativePath, std::string& error) {
    Release();
    if (!TakeStep("create", nativePath, error))
        return false;
    // O_EXCL with O_CREAT also refuses a link of the name, even a dangling one.
    int descriptor = ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return Fail(error);
    m_handle = descriptor;
    m_path = nativePath;
    struct stat status;
    if (fstat(descriptor, &status) == 0)
        m_identity = IdentityOfStatus(status);
    return true;
}

bool NewFile::Write(const char* data, std::size_t size, std::string& error) {
    if (!TakeStep("write", m_path, error))
        return false;
    while (size > 0) {
        ssize_t written = ::write(static_cast<int>(m_handle), data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Fail(error);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool NewFile::Sync(std::string& error) {
    if (!TakeStep("sync", m_path, error))
        return false;
    return ::fsync(static_cast<int>(m_handle)) == 0 || Fail(error);
}

bool NewFile::Close(std::string& error) {
    int descriptor = static_cast<int>(m_handle);
    m_handle = kNoHandle;
    return ::close(descriptor) == 0 || Fail(error);
}

bool NewFolder(const std::string& nativePath, std::string& error) {
    if (!TakeStep("create", nativePath, error))
        return false;
    return ::mkdir(nativePath.c_str(), 0777) == 0 || Fail(error);
}

bool RenameNew(const std::string& from, const std::string& to, std::string& error) {
    if (!TakeStep("rename", to, error))
        return false;
    // One step, which a kill cannot leave half done, and which file systems
    // without hard links (FAT) take too.
    if (!RenameCannotRefuse()) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return Fail(error);
    }
    // A file system whose rename cannot refuse to replace: a new hard link
    // fails when the name is taken, where rename would replace. One without
    // either fails the step.
    if (::link(from.c_str(), to.c_str()) != 0)
        return Fail(error);
    if (::unlink(from.c_str()) != 0) {
        int failure = errno;
        ::unlink(to.c_str());
        error = SystemError(failure);
        return false;
    }
    return true;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error) {
    if (!TakeStep("rename", to, error))
        return false;
    return std::rename(from.c_str(), to.c_str()) == 0 || Fail(error);
}

bool RemoveOwnFile(const std::string& nativePath, const FileIdentity& identity, std::string& error) {
    if (IdentityOf(nativePath) != identity)
        return true;
    if (!TakeStep("remove", nativePath, error))
        return false;
    return ::unlink(nativePath.c_str()) == 0 || errno == ENOENT || Fail(error);
}

bool RemoveEmptyFolder(const std::string& nativePath, std::string& error) {
    if (!TakeStep("remove", nativePath, error))
        return false;
    return ::rmdir(nativePath.c_str()) == 0 || Fail(error);
}

bool SyncFolder(const std::string& nativePath, std::string& error) {
    if (!TakeStep("sync", nativePath, error))
        return false;
    int descriptor = ::open(nativePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return Fail(error);
    bool synced = ::fsync(descriptor) == 0 || Fail(error);
    ::close(descriptor);
    return synced;
}

FolderLock::~FolderLock() {
    Release();
}

void FolderLock::Release() {
    if (m_handle == kNoHandle)
        return;
    const int descriptor = static_cast<int>(m_handle);
    // Removed while still locked, and only while the name still leads to
    // it: a taker that opened it meanwhile finds the name gone, and tries
    // again.
    char text[sizeof kLockFileText];
    if (::pread(descriptor, text, sizeof text, 0) == static_cast<ssize_t>(sizeof kLockFileText - 1) &&
        std::memcmp(text, kLockFileText, sizeof kLockFileText - 1) == 0 && IdentityOf(m_path) == m_identity)
        ::unlink(m_path.c_str());
    ::close(descriptor);
    m_handle = kNoHandle;
}

// An open-file-description lock: it belongs to this opening of the file, so
// that two holds in one process exclude each other, and it conflicts with
// the record locks that Wine takes for a Windows process.
FolderLock::Result FolderLock::Take(const std::string& folder, std::string& error) {
    Release();
    m_path = JoinPath(folder, kLockFile);
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool made = true;
        int descriptor = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno == EEXIST) {
            made = false;
            // Not blocking: a FIFO of the name would wait for a writer.
            descriptor = ::open(m_path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (descriptor < 0 && errno == ENOENT)
                continue;
            if (descriptor < 0 && (errno == EISDIR || errno == ELOOP || errno == EACCES || errno == EPERM))
                return Result::InTheWay;
        }
        if (descriptor < 0) {
            Fail(error);
            return Result::Failed;
        }
        struct stat status;
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(descriptor);
            return Result::InTheWay;
        }
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0;
        range.l_len = 1;
        if (::fcntl(descriptor, F_OFD_SETLK, &range) != 0) {
            const int failure = errno;
            ::close(descriptor);
            if (failure == EAGAIN || failure == EACCES)
                return Result::HeldByAnother;
            error = SystemError(failure);
            return Result::Failed;
        }
        if (IdentityOf(m_path) != IdentityOfStatus(status)) {
            ::close(descriptor);
            continue;
        }
        // Written once held, so that no other unload reads it before; a disk
        // too full for it would take none of the unload's files either.
        if (made && ::pwrite(descriptor, kLockFileText, sizeof kLockFileText - 1, 0) !=
                        static_cast<ssize_t>(sizeof kLockFileText - 1)) {
            Fail(error);
            ::unlink(m_path.c_str());
            ::close(descriptor);
            return Result::Failed;
        }
        m_handle = descriptor;
        m_identity = IdentityOfStatus(status);
        return Result::Held;
    }
    error = "The lock file was replaced again and again";
    return Result::Failed;
}

} // namespace DBToolsEngine
