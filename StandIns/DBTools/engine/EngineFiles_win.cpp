// EngineFiles_win.cpp - the engine's file operations on Windows.
#include "EngineFiles.h"
#include "EnginePaths.h"

#include <windows.h>

#include <cstring>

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

FileIdentity TargetIdentityOf(const std::string& nativePath) {
    HANDLE handle = CreateFileW(Wide(nativePath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return FileIdentity();
    FileIdentity identity = IdentityOfHandle(handle);
    CloseHandle(handle);
    return identity;
}

unsigned long LinkCount(const std::string& nativePath) {
    HANDLE handle =
        CreateFileW(Wide(nativePath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION information;
    const unsigned long links = GetFileInformationByHandle(handle, &information) ? information.nNumberOfLinks : 0;
    CloseHandle(handle);
    return links;
}

// Windows refuses to cut short a file that a process has mapped
// (ERROR_USER_MAPPED_FILE), and the database stays open without
// FILE_SHARE_DELETE, so nothing can take its name either: a mapped page is
// always there, and another program's writes only show as damage, which the
// reading reports. Wine gives no such promise: a Unix program may truncate
// the file under the mapping, and the reader then takes a page fault. Wine
// tells itself apart by an export of its ntdll.
bool MappedReadsAreSafe() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

void NewFile::Release() {
    if (m_handle != kNoHandle)
        CloseHandle(Handle(m_handle));
    m_handle = kNoHandle;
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
    m_handle = kNoHandle;
    return CloseHandle(handle) || Fail(error);
}

bool NewFolder(const std::string& nativePath, std::string& error) {
    if (!TakeStep("create", nativePath, error))
        return false;
    return CreateDirectoryW(Wide(nativePath).c_str(), nullptr) || Fail(error);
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
    if (m_handle == kNoHandle)
        return;
    HANDLE handle = Handle(m_handle);
    // Removed while still locked, and only while the name still leads to
    // it: a taker that opened it meanwhile finds the name gone, and tries
    // again.
    char text[sizeof kLockFileText];
    DWORD read = 0;
    OVERLAPPED start = {};
    if (ReadFile(handle, text, sizeof text, &read, &start) && read == sizeof kLockFileText - 1 &&
        std::memcmp(text, kLockFileText, read) == 0 && IdentityOf(m_path) == m_identity)
        DeleteFileW(Wide(m_path).c_str());
    CloseHandle(handle);
    m_handle = kNoHandle;
}

// A byte-range lock on the lock file: it belongs to this handle, so that two
// holds in one process exclude each other, and Wine passes it on to the Unix
// file, where a Linux unload's lock meets it. The file is shared for
// deletion, so that its maker can remove it while others hold it open.
FolderLock::Result FolderLock::Take(const std::string& folder, std::string& error) {
    Release();
    m_path = JoinPath(folder, kLockFile);
    const std::wstring path = Wide(m_path);
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool made = true;
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        const DWORD creation = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (creation == ERROR_FILE_EXISTS || creation == ERROR_ACCESS_DENIED) {
            made = false;
            handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            const DWORD failure = GetLastError();
            // Gone since: taken and removed by another unload. Never there: a
            // folder this user may not write.
            if (handle == INVALID_HANDLE_VALUE && failure == ERROR_FILE_NOT_FOUND) {
                if (creation == ERROR_FILE_EXISTS)
                    continue;
                error = SystemError(creation);
                return Result::Failed;
            }
            // A folder of the name, a read-only file, or a lock file whose
            // removal waits for another unload's last handle, which goes in
            // a moment.
            if (handle == INVALID_HANDLE_VALUE && failure == ERROR_ACCESS_DENIED) {
                const DWORD attributes = GetFileAttributesW(path.c_str());
                if (attributes == INVALID_FILE_ATTRIBUTES)
                    continue;
                if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0 && attempt + 1 < 100) {
                    Sleep(1);
                    continue;
                }
                return Result::InTheWay;
            }
        }
        if (handle == INVALID_HANDLE_VALUE) {
            Fail(error);
            return Result::Failed;
        }
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(handle, &information) ||
            (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            CloseHandle(handle);
            return Result::InTheWay;
        }
        OVERLAPPED start = {};
        if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start)) {
            const DWORD failure = GetLastError();
            CloseHandle(handle);
            if (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING)
                return Result::HeldByAnother;
            error = SystemError(failure);
            return Result::Failed;
        }
        const FileIdentity identity = IdentityOfHandle(handle);
        if (IdentityOf(m_path) != identity) {
            CloseHandle(handle);
            continue;
        }
        // Written once held, so that no other unload reads it before; a disk
        // too full for it would take none of the unload's files either.
        DWORD written = 0;
        if (made && !(WriteFile(handle, kLockFileText, sizeof kLockFileText - 1, &written, &start) &&
                      written == sizeof kLockFileText - 1)) {
            Fail(error);
            DeleteFileW(path.c_str());
            CloseHandle(handle);
            return Result::Failed;
        }
        m_handle = reinterpret_cast<std::intptr_t>(handle);
        m_identity = identity;
        return Result::Held;
    }
    error = "The lock file was replaced again and again";
    return Result::Failed;
}

} // namespace DBToolsEngine
