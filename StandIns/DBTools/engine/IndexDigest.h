// IndexDigest.h - what an index holds, told by a digest that does not
// depend on the order of its entries, as SQL functions: one digest made from
// the table's rows, one from the index's own entries.
//
// SQLite's full check looks every row of a table up in each of its indexes,
// one page or more for each look-up wherever the index holds its keys in
// another order than the table its rows. The two digests read each side
// once, in the order it lies in: the table by a scan of its own, the index by
// a scan of it alone. Equal digests say that the index holds the entry that
// each row makes, and no other; the index's scan also holds each entry to
// come after the one before it, as the index orders them, and a unique key
// to differ from the one before it.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace DBToolsEngine {

// Adds to `db` two aggregate functions, which only SQL run on `db` itself
// may call (never a view or a trigger of the database): SQLite's result.
//
//   dbtools_rows(VALUE, ...)           the digest of the rows' values, one
//                                      entry a row, in any order
//   dbtools_entries(ORDER, VALUE, ...) the same of the entries, read in the
//                                      index's order; NULL when one is not
//                                      after the one before it, or repeats a
//                                      unique key
//
// A digest is a 64-bit integer, 0 for no entries. Values that the index
// finds equal whatever their type (1 and 1.0) give the same digest; texts
// that only a collation finds equal do not, and the two digests differ:
// SQLite's own check then tells whether that is damage.
int AddIndexDigests(sqlite3* db);

// One column of an index's entries, as pragma_index_xinfo tells it.
struct EntryColumn {
    std::string collation; // BINARY, NOCASE or RTRIM
    bool descending;
    bool key; // false for the rowid that ends each entry
};

// The ORDER of dbtools_entries for an index of these columns, or "" when a
// column's collation is none that the function knows.
std::string EntryOrder(bool unique, const std::vector<EntryColumn>& columns);

} // namespace DBToolsEngine
