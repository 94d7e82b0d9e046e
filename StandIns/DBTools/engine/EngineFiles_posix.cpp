// EngineFiles_posix.cpp - the engine's file operations on POSIX systems.
#include "EngineFiles.h"
#include "EnginePaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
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

void NewFile::Release() {
    if (m_handle != NO_HANDLE)
        ::close(static_cast<int>(m_handle));
    m_handle = NO_HANDLE;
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
    m_handle = NO_HANDLE;
    return ::close(descriptor) == 0 || Fail(error);
}

bool RenameNew(const std::string& from, const std::string& to, std::string& error) {
    if (!TakeStep("rename", to, error))
        return false;
    // A new hard link fails when the name is taken, where rename would replace.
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
    if (m_handle != NO_HANDLE)
        ::close(static_cast<int>(m_handle));
    m_handle = NO_HANDLE;
}

// A lock on the folder itself: no file to make, and none left behind.
FolderLock::Result FolderLock::Take(const std::string& folder, std::string& error) {
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        Fail(error);
        return Result::Failed;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        int failure = errno;
        ::close(descriptor);
        if (failure == EWOULDBLOCK)
            return Result::HeldByAnother;
        error = SystemError(failure);
        return Result::Failed;
    }
    m_handle = descriptor;
    return Result::Held;
}

} // namespace DBToolsEngine
