// Manifest.h - the fleet that `karvel batch` migrates: one data file a line,
// with its folders and where its connection string comes from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KarvelHost {

enum class ManifestFormat { Tsv, JsonLines };

// One data file to unload. The texts are in the system's code page, as the
// tools take them; `databaseBytes` is the database path as the manifest
// wrote it, in UTF-8, which the shards hash so that every platform splits a
// manifest alike.
struct ManifestEntry {
    size_t line = 0; // 1 for the first line of the file
    std::string database;
    std::string databaseBytes;
    std::string reloadDirectory;
    std::string unloadDirectory;
    std::string connectionFile; // "" when the line names none
};

// The names of the columns (and of the JSON lines' members), in their
// order. The connection file's column may be left out, or empty on a line.
constexpr char kDatabaseColumn[] = "database";
constexpr char kReloadDirectoryColumn[] = "reloadDir";
constexpr char kUnloadDirectoryColumn[] = "unloadDir";
constexpr char kConnectionFileColumn[] = "connectionFile";

struct Manifest {
    std::vector<ManifestEntry> entries;
    // Empty when the text was read; else one line that names the line at
    // fault ("line 4: ...").
    std::string problem;
};

// The entries of a manifest's text (UTF-8, with or without a byte-order
// mark). Tab-separated: a header line that names the columns in any order,
// then one line per file, each with a field for every column. JSON lines:
// one object per line with the columns' names as members, each a string.
// Lines that are empty, or hold only blanks, are left out; so are TSV lines
// that start with "#". Refused, naming the line: a column missing, a field
// too many or too few, a line that does not parse, an empty path, a text
// that the code page cannot hold, and a folder (reload or unload) that two
// lines name, under any spelling that names the same folder: two unloads
// into one folder would take each other's files.
Manifest ParseManifest(const std::string& text, ManifestFormat format);

// The shard of N that the entry falls in: FNV-1a 64 of its database path's
// UTF-8 bytes as the manifest wrote them, modulo N.
std::uint64_t Fnv1a64(const std::string& bytes);
unsigned ShardOf(const ManifestEntry& entry, unsigned shardCount);

} // namespace KarvelHost
