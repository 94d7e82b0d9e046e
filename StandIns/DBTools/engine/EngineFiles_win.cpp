// EngineFiles_win.cpp - the engine's file operations on Windows.
#include "EngineFiles.h"
#include "EnginePaths.h"

#include <windows.h>

namespace DBToolsEngine {
namespace {

// The system's wording of `code`, on one line and without its full stop.
std::string SystemError(DWORD code) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.' || text[length - 1] == ' '))
        --length;
    return length > 0 ? std::string(text, length) : "Windows error " + std::to_string(code);
}

bool Fail(std::string& error) {
    error = SystemError(GetLastError());
    return false;
}

HANDLE Handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::wstring Wide(const std::string& nativePath) {
    return ToPath(nativePath).wstring();
}

FileIdentity IdentityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information;
    FileIdentity identity;
    if (GetFileInformationByHandle(handle, &information)) {
        identity.volume = information.dwVolumeSerialNumber;
        identity.file = (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
        identity.known = true;
    }
    return identity;
}

} // namespace

PathKind KindOf(const std::string& nativePath) {
    DWORD attributes = GetFileAttributesW(Wide(nativePath).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing : PathKind::Other;
    }
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return PathKind::Other;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Folder : PathKind::File;
}

FileIdentity IdentityOf(const std::string& nativePath) {
    // No access asked for: the file may be open to anyone in any way.
    HANDLE handle =
        CreateFileW(Wide(nativePath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return FileIdentity();
    FileIdentity identity = IdentityOfHandle(handle);
    CloseHandle(handle);
    return identity;
}

void NewFile::Release() {
    if (m_handle != NO_HANDLE)
        CloseHandle(Handle(m_handle));
    m_handle = NO_HANDLE;
}

bool NewFile::Create(const std::string& nativePath, std::string& error) {
    Release();
    if (!TakeStep("create", nativePath, error))
        return false;
    // CREATE_NEW fails when anything has the name, a link included.
    HANDLE handle = CreateFileW(Wide(nativePath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return Fail(error);
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    m_path = nativePath;
    m_identity = IdentityOfHandle(handle);
    return true;
}

bool NewFile::Write(const char* data, std::size_t size, std::string& error) {
    if (!TakeStep("write", m_path, error))
        return false;
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(Handle(m_handle), data, chunk, &written, nullptr) || written == 0)
            return Fail(error);
        data += written;
        size -= written;
    }
    return true;
}

bool NewFile::Sync(std::string& error) {
    if (!TakeStep("sync", m_path, error))
        return false;
    return FlushFileBuffers(Handle(m_handle)) || Fail(error);
}

bool NewFile::Close(std::string& error) {
    HANDLE handle = Handle(m_handle);
    m_handle = NO_HANDLE;
    return CloseHandle(handle) || Fail(error);
}

bool RenameNew(const std::string& from, const std::string& to, std::string& error) {
    if (!TakeStep("rename", to, error))
        return false;
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) || Fail(error);
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error) {
    if (!TakeStep("rename", to, error))
        return false;
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           Fail(error);
}

bool RemoveOwnFile(const std::string& nativePath, const FileIdentity& identity, std::string& error) {
    if (IdentityOf(nativePath) != identity)
        return true;
    if (!TakeStep("remove", nativePath, error))
        return false;
    return DeleteFileW(Wide(nativePath).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND || Fail(error);
}

bool RemoveEmptyFolder(const std::string& nativePath, std::string& error) {
    if (!TakeStep("remove", nativePath, error))
        return false;
    return RemoveDirectoryW(Wide(nativePath).c_str()) || Fail(error);
}

// A folder cannot be flushed on Windows; MOVEFILE_WRITE_THROUGH makes each
// rename reach the disk before it returns.
bool SyncFolder(const std::string& nativePath, std::string& error) {
    return TakeStep("sync", nativePath, error);
}

FolderLock::~FolderLock() {
    Release();
}

void FolderLock::Release() {
    if (m_handle != NO_HANDLE)
        CloseHandle(Handle(m_handle));
    m_handle = NO_HANDLE;
}

// A lock file that no one else may open and that goes with its handle, so
// that no unload leaves it behind. One left by a crash of the system holds
// nothing: taken over, it goes when this unload ends.
FolderLock::Result FolderLock::Take(const std::string& folder, std::string& error) {
    const std::wstring path = Wide(JoinPath(folder, ".dbtools-unload.lock"));
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        m_handle = reinterpret_cast<std::intptr_t>(handle);
        return Result::Held;
    }
    DWORD failure = GetLastError();
    // A lock file whose holder is closing it is still held for a moment.
    if (failure == ERROR_SHARING_VIOLATION ||
        (failure == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES))
        return Result::HeldByAnother;
    error = SystemError(failure);
    return Result::Failed;
}

} // namespace DBToolsEngine
