// ReadAheadFile.cpp - the database file of an unload read in large pieces.
#include "ReadAheadFile.h"
#include "Engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace DBToolsEngine {
namespace {

constexpr char kName[] = "readahead";

// What the files that read ahead have read from the files below them, over
// all connections and threads.
std::atomic<long long> g_bytesRead{0};
std::atomic<long long> g_readCalls{0};

// One run of reads through the file, onward or back, and what was read
// ahead for it.
struct Stream {
    unsigned char* buffer;   // kReadAheadMost bytes once a read ahead was taken; null before
    sqlite3_int64 start;     // where in the file the buffer's bytes begin
    int held;                // how many it holds: 0 for none
    int served;              // how many of those the reads took
    sqlite3_int64 lastStart; // where the stream's last read began
    sqlite3_int64 lastEnd;   // and where it ended; -1 before any
    int window;              // how much its next read ahead takes
    int direction;           // 1 onward, -1 back, 0 while it has one read
    unsigned long used;      // when it last served a read
};

// An open file of the VFS: its own fields, then the file of the VFS below,
// which SQLite allocates behind it (szOsFile covers both).
struct ReadAheadFile {
    sqlite3_file file; // first: SQLite sees this
    sqlite3_file* below;
    bool readsAhead; // the main database, opened read-only
    Stream streams[kReadAheadStreams];
    unsigned long reads; // how many were asked for: the streams' clock
};

// Where the file below begins: behind this one, aligned as SQLite aligns
// what it allocates.
constexpr int kOwnSize = (sizeof(ReadAheadFile) + 7) / 8 * 8;

ReadAheadFile* Own(sqlite3_file* file) {
    return reinterpret_cast<ReadAheadFile*>(file);
}

sqlite3_vfs* Below(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

void Drop(ReadAheadFile* own) {
    for (Stream& stream : own->streams)
        stream.held = 0;
}

bool Holds(const Stream& stream, int amount, sqlite3_int64 offset) {
    return stream.held > 0 && offset >= stream.start && offset + amount <= stream.start + stream.held;
}

// Whether a read of `amount` at `offset` goes on from the stream's last
// read, onward or back, or lands a little beyond it. A stream keeps the
// direction it took: two runs that meet, one onward and one back, each keep
// their own.
bool Onward(const Stream& stream, int amount, sqlite3_int64 offset) {
    const sqlite3_int64 reach = std::max(stream.window, amount);
    return stream.lastEnd >= 0 && stream.direction >= 0 && offset >= stream.lastEnd && offset - stream.lastEnd <= reach;
}
bool Back(const Stream& stream, int amount, sqlite3_int64 offset) {
    const sqlite3_int64 reach = std::max(stream.window, amount);
    return stream.lastEnd >= 0 && stream.direction <= 0 && offset + amount <= stream.lastStart &&
           stream.lastStart - (offset + amount) <= reach;
}

// Whether the reads took at least half of what was last read ahead for the
// stream: those of a b-tree do, even with another b-tree's pages or a
// row's overflow pages among them. Look-ups in an index whose keys its
// table holds in scattered order land some pages apart, and take a page or
// two of each window: read ahead for each of them, the file was read many
// times over.
bool Dense(const Stream& stream) {
    return stream.held == 0 || 2 * stream.served >= stream.held;
}

// Reads from the file below, counted.
int ReadBelow(sqlite3_file* below, void* out, int amount, sqlite3_int64 offset) {
    g_bytesRead.fetch_add(amount, std::memory_order_relaxed);
    g_readCalls.fetch_add(1, std::memory_order_relaxed);
    return below->pMethods->xRead(below, out, amount, offset);
}

// ---- The file's methods -------------------------------------------------------

int Close(sqlite3_file* file) {
    ReadAheadFile* own = Own(file);
    for (Stream& stream : own->streams) {
        sqlite3_free(stream.buffer);
        stream.buffer = nullptr;
    }
    return own->below->pMethods->xClose(own->below);
}

// The reads of a b-tree's pages run through the file onward, or back (SQLite
// builds an index's pages from the end of the file back), and a check reads
// a table and its indexes side by side: each such run is a stream. A read
// that goes on from a stream's last one takes a window of the file that
// reaches on in the same direction from it, and the stream's window doubles,
// while the reads take at least half of each window. Any other read is
// passed on as it is, so that reading about costs no more than before: it
// starts a stream in place of the one that served longest ago, or begins
// the stream whose window its reads left mostly unread anew. Whatever the buffer cannot serve whole (a read past the
// end of the file, a file cut short since its size was asked) is the file below's to answer.
int Read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    ReadAheadFile* own = Own(file);
    sqlite3_file* below = own->below;
    if (!own->readsAhead)
        return below->pMethods->xRead(below, out, amount, offset);
    if (amount > kReadAheadMost)
        return ReadBelow(below, out, amount, offset);
    const sqlite3_int64 end = offset + amount;
    const unsigned long now = ++own->reads;
    Stream* oldest = &own->streams[0];
    for (Stream& stream : own->streams) {
        if (Holds(stream, amount, offset)) {
            std::memcpy(out, stream.buffer + (offset - stream.start), static_cast<std::size_t>(amount));
            stream.served += amount;
            stream.lastStart = offset;
            stream.lastEnd = end;
            stream.used = now;
            return SQLITE_OK;
        }
        if (stream.used < oldest->used)
            oldest = &stream;
    }
    Stream* onward = nullptr;
    Stream* back = nullptr;
    for (Stream& stream : own->streams) {
        if (onward == nullptr && Onward(stream, amount, offset))
            onward = &stream;
        if (back == nullptr && Back(stream, amount, offset))
            back = &stream;
    }
    Stream* run = onward != nullptr ? onward : back;
    const bool runsOn = run != nullptr && Dense(*run);
    Stream& stream = run != nullptr ? *run : *oldest;
    const sqlite3_int64 reach = std::max(stream.window, amount);
    stream.lastStart = offset;
    stream.lastEnd = end;
    stream.used = now;
    stream.held = 0;
    if (!runsOn) {
        stream.window = std::min(kReadAheadFirstReads * amount, kReadAheadMost);
        stream.direction = 0;
        return ReadBelow(below, out, amount, offset);
    }
    stream.direction = onward != nullptr ? 1 : -1;
    sqlite3_int64 size = 0;
    if (stream.buffer == nullptr)
        stream.buffer = static_cast<unsigned char*>(sqlite3_malloc(kReadAheadMost));
    if (stream.buffer == nullptr || below->pMethods->xFileSize(below, &size) != SQLITE_OK || size < end)
        return ReadBelow(below, out, amount, offset);
    const sqlite3_int64 from = onward != nullptr ? offset : std::max<sqlite3_int64>(0, end - reach);
    const sqlite3_int64 to = onward != nullptr ? std::min(size, offset + reach) : end;
    stream.window = std::min(stream.window * 2, kReadAheadMost);
    if (ReadBelow(below, stream.buffer, static_cast<int>(to - from), from) != SQLITE_OK)
        return ReadBelow(below, out, amount, offset);
    stream.start = from;
    stream.held = static_cast<int>(to - from);
    stream.served = amount;
    std::memcpy(out, stream.buffer + (offset - from), static_cast<std::size_t>(amount));
    return SQLITE_OK;
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    Drop(Own(file));
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xWrite(below, data, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    Drop(Own(file));
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xTruncate(below, size);
}

int Sync(sqlite3_file* file, int flags) {
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xSync(below, flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xFileSize(below, size);
}

int Lock(sqlite3_file* file, int level) {
    Drop(Own(file));
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xLock(below, level);
}

int Unlock(sqlite3_file* file, int level) {
    Drop(Own(file));
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xUnlock(below, level);
}

int CheckReservedLock(sqlite3_file* file, int* reserved) {
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xCheckReservedLock(below, reserved);
}

int FileControl(sqlite3_file* file, int operation, void* argument) {
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xFileControl(below, operation, argument);
}

int SectorSize(sqlite3_file* file) {
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xSectorSize(below);
}

int DeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xDeviceCharacteristics(below);
}

int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** address) {
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xShmMap(below, region, size, extend, address);
}

// In WAL mode a read transaction begins and ends with a lock of the shared
// memory, not of the file.
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
    Drop(Own(file));
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xShmLock(below, offset, count, flags);
}

void ShmBarrier(sqlite3_file* file) {
    sqlite3_file* below = Own(file)->below;
    below->pMethods->xShmBarrier(below);
}

int ShmUnmap(sqlite3_file* file, int remove) {
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xShmUnmap(below, remove);
}

int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page) {
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xFetch(below, offset, amount, page);
}

int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    sqlite3_file* below = Own(file)->below;
    return below->pMethods->xUnfetch(below, offset, page);
}

// One table for each version of the methods that the file below may have:
// SQLite calls only what the version holds, and each method here is called
// only when the file below has it.
constexpr sqlite3_io_methods Methods(int version) {
    return {version,
            Close,
            Read,
            Write,
            Truncate,
            Sync,
            FileSize,
            Lock,
            Unlock,
            CheckReservedLock,
            FileControl,
            SectorSize,
            DeviceCharacteristics,
            ShmMap,
            ShmLock,
            ShmBarrier,
            ShmUnmap,
            Fetch,
            Unfetch};
}
constexpr sqlite3_io_methods kMethods[] = {Methods(1), Methods(2), Methods(3)};
constexpr int kNewestMethods = sizeof kMethods / sizeof kMethods[0];

// ---- The VFS's methods ------------------------------------------------------------

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    ReadAheadFile* own = Own(file);
    std::memset(own, 0, sizeof *own);
    own->below = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(own) + kOwnSize);
    for (Stream& stream : own->streams)
        stream.lastEnd = -1;
    own->readsAhead = (flags & SQLITE_OPEN_MAIN_DB) != 0 && (flags & SQLITE_OPEN_READONLY) != 0;
    const int opened = Below(vfs)->xOpen(Below(vfs), name, own->below, flags, outFlags);
    // SQLite closes a file whose methods are set even when its opening failed.
    const sqlite3_io_methods* methods = own->below->pMethods;
    file->pMethods =
        methods == nullptr ? nullptr : &kMethods[std::min(std::max(methods->iVersion, 1), kNewestMethods) - 1];
    return opened;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
    return Below(vfs)->xDelete(Below(vfs), name, syncFolder);
}

int Access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    return Below(vfs)->xAccess(Below(vfs), name, flags, result);
}

int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return Below(vfs)->xFullPathname(Below(vfs), name, size, out);
}

void* DlOpen(sqlite3_vfs* vfs, const char* name) {
    return Below(vfs)->xDlOpen(Below(vfs), name);
}

void DlError(sqlite3_vfs* vfs, int size, char* out) {
    Below(vfs)->xDlError(Below(vfs), size, out);
}

using Symbol = void (*)(void);
Symbol DlSym(sqlite3_vfs* vfs, void* library, const char* name) {
    return Below(vfs)->xDlSym(Below(vfs), library, name);
}

void DlClose(sqlite3_vfs* vfs, void* library) {
    Below(vfs)->xDlClose(Below(vfs), library);
}

int Randomness(sqlite3_vfs* vfs, int size, char* out) {
    return Below(vfs)->xRandomness(Below(vfs), size, out);
}

int SleepFor(sqlite3_vfs* vfs, int microseconds) {
    return Below(vfs)->xSleep(Below(vfs), microseconds);
}

int CurrentTime(sqlite3_vfs* vfs, double* now) {
    return Below(vfs)->xCurrentTime(Below(vfs), now);
}

int LastError(sqlite3_vfs* vfs, int size, char* out) {
    return Below(vfs)->xGetLastError(Below(vfs), size, out);
}

int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    return Below(vfs)->xCurrentTimeInt64(Below(vfs), now);
}

int SetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    return Below(vfs)->xSetSystemCall(Below(vfs), name, call);
}

sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs* vfs, const char* name) {
    return Below(vfs)->xGetSystemCall(Below(vfs), name);
}

const char* NextSystemCall(sqlite3_vfs* vfs, const char* name) {
    return Below(vfs)->xNextSystemCall(Below(vfs), name);
}

// `mine` where the VFS below has the method, null where it has none.
template <typename Method>
Method Where(Method below, Method mine) {
    return below != nullptr ? mine : nullptr;
}

} // namespace

int RegisterReadAheadVfs(const char* name, sqlite3_vfs* below) {
    if (below == nullptr)
        return SQLITE_ERROR;
    // Held by SQLite from here on: a registered VFS is never released.
    sqlite3_vfs* vfs = new (std::nothrow) sqlite3_vfs();
    if (vfs == nullptr)
        return SQLITE_NOMEM;
    vfs->iVersion = std::min(below->iVersion, 3);
    vfs->szOsFile = kOwnSize + below->szOsFile;
    vfs->mxPathname = below->mxPathname;
    vfs->zName = name;
    vfs->pAppData = below;
    vfs->xOpen = Open;
    vfs->xDelete = Where(below->xDelete, Delete);
    vfs->xAccess = Where(below->xAccess, Access);
    vfs->xFullPathname = Where(below->xFullPathname, FullPathname);
    vfs->xDlOpen = Where(below->xDlOpen, DlOpen);
    vfs->xDlError = Where(below->xDlError, DlError);
    vfs->xDlSym = Where(below->xDlSym, DlSym);
    vfs->xDlClose = Where(below->xDlClose, DlClose);
    vfs->xRandomness = Where(below->xRandomness, Randomness);
    vfs->xSleep = Where(below->xSleep, SleepFor);
    vfs->xCurrentTime = Where(below->xCurrentTime, CurrentTime);
    vfs->xGetLastError = Where(below->xGetLastError, LastError);
    if (vfs->iVersion >= 2)
        vfs->xCurrentTimeInt64 = Where(below->xCurrentTimeInt64, CurrentTimeInt64);
    if (vfs->iVersion >= 3) {
        vfs->xSetSystemCall = Where(below->xSetSystemCall, SetSystemCall);
        vfs->xGetSystemCall = Where(below->xGetSystemCall, GetSystemCall);
        vfs->xNextSystemCall = Where(below->xNextSystemCall, NextSystemCall);
    }
    const int registered = sqlite3_vfs_register(vfs, 0);
    if (registered != SQLITE_OK)
        delete vfs;
    return registered;
}

SourceReads SourceReadsSoFar() {
    return {g_bytesRead.load(std::memory_order_relaxed), g_readCalls.load(std::memory_order_relaxed)};
}

const char* ReadAheadVfs() {
    static const bool registered = RegisterReadAheadVfs(kName, sqlite3_vfs_find(nullptr)) == SQLITE_OK;
    return registered ? kName : nullptr;
}

} // namespace DBToolsEngine
