// ReadAheadFile.h - the database file of an unload read in large pieces.
//
// The unload reads its source page by page, mostly from the start of the
// file to its end. A read call for each page costs little on Linux, but
// under Wine each one is a trip through ntdll and the wineserver. A VFS over
// SQLite's default one serves the main database file's reads from a buffer
// that it fills by large reads while the reading goes on forward, and reads
// what is asked alone where the reading jumps about.
//
// The buffer is a copy of the file taken under the connection's lock: it is
// dropped whenever a lock is taken or let go (a new transaction may find the
// file changed) and at any write. A file cut short or changed while it is
// read gives what the default VFS would give for the bytes it no longer
// holds, and the unload's check of the file's state at its end finds the
// change.
#pragma once

#include <sqlite3.h>

namespace DBToolsEngine {

// The first read ahead, taken once two reads follow each other, holds as
// many bytes as this many reads of the run: two pages in a row may be all
// that a small b-tree holds, and a larger first window read mostly pages
// that nothing asked for.
constexpr int kReadAheadFirstReads = 2;
// Each further read ahead doubles, up to this, which is also all that a
// stream's buffer ever holds.
constexpr int kReadAheadMost = 256 * 1024;
// How many runs of reads through one file are followed at once: a check
// reads a table and its indexes side by side.
constexpr int kReadAheadStreams = 4;

// The name of the VFS, registered on the first call (never as the default
// one); null when it cannot be, and the default VFS is then used.
const char* ReadAheadVfs();

// Registers a read-ahead VFS called `name` (which must outlive the process's
// use of SQLite) over the VFS `below`: SQLite's result. A registered VFS
// stays for the life of the process, as SQLite holds it.
int RegisterReadAheadVfs(const char* name, sqlite3_vfs* below);

} // namespace DBToolsEngine
