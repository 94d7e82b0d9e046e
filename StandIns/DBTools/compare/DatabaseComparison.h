// DatabaseComparison.h - whether two SQLite databases hold the same schema
// and the same data, value for value: the same type, integers and reals bit
// for bit, texts and blobs byte for byte, rows in the same order.
#pragma once

#include <string>
#include <vector>

namespace DatabaseComparison {

// The differences found, at most `limit`, each one line naming the object,
// row and column; empty when the two are the same. A database that cannot
// be read is a difference too.
std::vector<std::string> Compare(const std::string& first, const std::string& second, std::size_t limit = 10);

} // namespace DatabaseComparison
