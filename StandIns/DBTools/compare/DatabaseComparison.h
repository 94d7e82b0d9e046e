// DatabaseComparison.h - whether two SQLite databases hold the same schema
// and the same data, value for value: the same type, integers and reals bit
// for bit, texts and blobs byte for byte, rows in the same order and under
// the same rowids.
#pragma once

#include <string>
#include <vector>

namespace DatabaseComparison {

// What a comparison found. `error` is set when a database could not be
// compared: the file is missing, is not a database or cannot be read. It
// names the file and the reason, and the differences are then only those
// found before it.
struct Outcome {
    std::vector<std::string> differences;
    std::string error;
};

// Compares the databases at the two paths (UTF-8, as SQLite takes them),
// finding at most `limit` differences, each one line naming the object, row
// and column. Both files are opened for reading only, as plain file names:
// a missing one is never created.
Outcome CompareDatabases(const std::string& first, const std::string& second, std::size_t limit = 10);

// The differences as above, empty when the two are the same. A database that
// cannot be read gives its error as one more line, so that an empty answer
// always means the same.
std::vector<std::string> Compare(const std::string& first, const std::string& second, std::size_t limit = 10);

} // namespace DatabaseComparison
