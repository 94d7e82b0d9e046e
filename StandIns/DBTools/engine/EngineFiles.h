// EngineFiles.h - the file operations of an unload, made so that no file that
// was there before is opened for writing, followed through a link or removed,
// and so that what is complete reaches the disk before it takes its name.
//
// Every operation that changes the disk is one step: the step observer hears
// of it first, and may make it fail as the system would. Tests use this to
// stop the process at any point, or to make a removal fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace DBToolsEngine {

// What makes a file the same file, whatever name it has now.
struct FileIdentity {
    unsigned long long volume = 0;
    unsigned long long file = 0;
    bool known = false;

    bool operator==(const FileIdentity& other) const {
        return known && other.known && volume == other.volume && file == other.file;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// What a path names, without following a link: a link, a device or anything
// else that is neither a plain file nor a folder is Other.
enum class PathKind { Missing, File, Folder, Other };

PathKind KindOf(const std::string& nativePath);

// The identity of what the path names, without following a link; unknown
// when nothing is there.
FileIdentity IdentityOf(const std::string& nativePath);

// The identity of what the path leads to, through any links: a folder
// reached by two paths has one.
FileIdentity TargetIdentityOf(const std::string& nativePath);

// How many names the file has (hard links), without following a link; 0
// when that cannot be told.
unsigned long LinkCount(const std::string& nativePath);

// Whether a database file may be read through a mapping of it: only where
// no other program can cut the file short while it is mapped. A mapped page
// that the file no longer holds ends the process with a signal.
bool MappedReadsAreSafe();

// Called before each step; answering false makes the step fail as the
// system refusing it would. `action` is "create", "write", "sync",
// "rename" or "remove".
using StepObserver = bool (*)(long step, const char* action, const char* path, void* context);

// Process-wide, for tests; null for none. Steps are numbered from 1 since
// the last call.
void SetStepObserver(StepObserver observer, void* context);
long StepsTaken();

// Makes RenameNew take its way for a file system whose rename cannot refuse
// to replace a name (there it makes a hard link, then removes the old name);
// false restores the rename. Process-wide, for tests; Windows has one way.
void SetRenameCannotRefuse(bool cannot);
bool RenameCannotRefuse();

// Twelve hex digits that no earlier run of any process has used, as far as
// can be told: the names of a run's files hold them, and since every file is
// created new, a clash fails the run instead of mixing two.
std::string NewRunTag();

// How many hex digits a run's tag has, and whether `text` is a tag.
constexpr std::size_t kRunTagLength = 12;
bool IsRunTag(const std::string& text);

// What a handle member holds when no file is open: -1 is no descriptor, and
// Windows' INVALID_HANDLE_VALUE.
constexpr std::intptr_t kNoHandle = -1;

// Takes one step of `action` on `path`: false, with `error` set, when the
// step observer makes it fail. The platform's operations call it first.
bool TakeStep(const char* action, const std::string& path, std::string& error);

// A file this process created, open for writing. Never an existing file: the
// creation fails when anything, even a link, has the name.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // False with `error` set in the system's words when it cannot be made.
    bool Create(const std::string& nativePath, std::string& error);
    bool Write(const char* data, std::size_t size, std::string& error);
    // Makes what was written reach the disk.
    bool Sync(std::string& error);
    bool Close(std::string& error);

    bool IsOpen() const { return m_handle != kNoHandle; }
    // The file it made, also once closed; unknown until one is made.
    const FileIdentity& Identity() const { return m_identity; }

private:
    void Release();

    std::string m_path;
    FileIdentity m_identity;
    std::intptr_t m_handle = kNoHandle; // a file descriptor, or a Windows HANDLE
};

// Makes the folder; fails when anything has the name.
bool NewFolder(const std::string& nativePath, std::string& error);

// Gives `from` the name `to` only when nothing has that name; `from` and
// `to` may lie in two folders of one volume. A file system without hard
// links takes it too.
bool RenameNew(const std::string& from, const std::string& to, std::string& error);
// Gives `from` the name `to`, replacing the file of that name in one step.
bool RenameOver(const std::string& from, const std::string& to, std::string& error);
// Removes the file unless something else has its name by now.
bool RemoveOwnFile(const std::string& nativePath, const FileIdentity& identity, std::string& error);
// Removes the folder if it is empty.
bool RemoveEmptyFolder(const std::string& nativePath, std::string& error);
// Makes the folder's list of names reach the disk, where the system allows
// it; elsewhere a rename reaches the disk with the rename itself.
bool SyncFolder(const std::string& nativePath, std::string& error);

// The name of the file in each folder whose first byte an unload locks.
// Both builds lock the same byte of the same file the same way (a byte-range
// lock, which Wine passes on to the Unix file as a record lock), so a Linux
// unload and a Windows one exclude each other too.
constexpr char kLockFile[] = ".dbtools-unload.lock";

// What the unload writes into a lock file it makes; a file of the name that
// holds anything else is a user's, which is locked as it is and never
// written to or removed.
constexpr char kLockFileText[] = "The unloads of the database tools lock this file while they write in its folder.\n";

// An unload's hold on a folder: while one is held, no other unload of any
// process, of either build, holds the same folder; two holds in one process
// exclude each other too. Released with the object, and by the system when
// the process ends, however it ends.
class FolderLock {
public:
    // InTheWay: something that is no plain file, or cannot be opened for
    // writing, has the lock file's name.
    enum class Result { Held, HeldByAnother, InTheWay, Failed };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Result Take(const std::string& folder, std::string& error);
    // Removes the lock file if an unload made it, then lets go.
    void Release();
    // The lock file's path, also when it is in the way.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    FileIdentity m_identity;
    std::intptr_t m_handle = kNoHandle;
};

} // namespace DBToolsEngine
