// IndexDigest.cpp - what an index holds, told by a digest that does not
// depend on the order of its entries.
#include "IndexDigest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

namespace DBToolsEngine {
namespace {

// ---- Digests ------------------------------------------------------------------

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t BytesDigest(std::uint64_t tag, const void* data, int size) {
    std::uint64_t digest = 0xcbf29ce484222325ULL ^ tag;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < size; ++i)
        digest = (digest ^ bytes[i]) * 0x100000001b3ULL;
    return Mix(digest ^ static_cast<std::uint64_t>(size));
}

// Whether `real` is an integer that a 64-bit integer holds exactly: the
// index then finds it equal to that integer.
bool IsWhole(double real) {
    return real == std::floor(real) && real >= -9223372036854775808.0 && real < 9223372036854775808.0;
}

std::uint64_t IntegerDigest(sqlite3_int64 integer) {
    return Mix(static_cast<std::uint64_t>(integer) + 1);
}

std::uint64_t ValueDigest(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return IntegerDigest(sqlite3_value_int64(value));
    case SQLITE_FLOAT: {
        const double real = sqlite3_value_double(value);
        if (IsWhole(real))
            return IntegerDigest(static_cast<sqlite3_int64>(real));
        std::uint64_t bits;
        std::memcpy(&bits, &real, sizeof bits);
        return Mix(bits ^ 0x2545f4914f6cdd1dULL);
    }
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_value_text(value);
        return BytesDigest(3, text, sqlite3_value_bytes(value));
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_value_blob(value);
        return BytesDigest(4, blob, sqlite3_value_bytes(value));
    }
    default:
        return Mix(5);
    }
}

// The digest of one entry: its values in their order.
std::uint64_t EntryDigest(int count, sqlite3_value** values) {
    std::uint64_t digest = 0;
    for (int i = 0; i < count; ++i)
        digest = Mix(digest ^ ValueDigest(values[i]));
    return digest;
}

// ---- Order --------------------------------------------------------------------

// The collations that the entries' order knows, by the letter that the
// ORDER gives each (a capital where the column descends).
struct Collation {
    const char* name;
    char letter;
};
constexpr Collation kCollations[] = {{"BINARY", 'b'}, {"NOCASE", 'n'}, {"RTRIM", 'r'}};

// A value of the entry before, kept to compare the next one with.
struct Kept {
    int type = SQLITE_NULL;
    sqlite3_int64 integer = 0;
    double real = 0;
    std::string bytes;

    void Keep(sqlite3_value* value) {
        type = sqlite3_value_type(value);
        if (type == SQLITE_INTEGER)
            integer = sqlite3_value_int64(value);
        else if (type == SQLITE_FLOAT)
            real = sqlite3_value_double(value);
        else if (type == SQLITE_TEXT)
            bytes.assign(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                         static_cast<std::size_t>(sqlite3_value_bytes(value)));
        else if (type == SQLITE_BLOB)
            bytes.assign(static_cast<const char*>(sqlite3_value_blob(value)),
                         static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
};

// Where a value's type sorts: NULL first, then numbers, texts and blobs.
int TypeRank(int type) {
    switch (type) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return 1;
    case SQLITE_TEXT:
        return 2;
    default:
        return 3;
    }
}

template <typename T>
int Sign(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// An integer against a real, exactly, as SQLite compares them.
int IntegerAgainstReal(sqlite3_int64 integer, double real) {
    if (real < -9223372036854775808.0)
        return 1;
    if (real >= 9223372036854775808.0)
        return -1;
    const sqlite3_int64 whole = static_cast<sqlite3_int64>(real);
    if (integer != whole)
        return Sign(integer, whole);
    return Sign(static_cast<double>(integer), real);
}

int Bytes(const char* a, std::size_t aSize, const char* b, std::size_t bSize) {
    const int order = std::memcmp(a, b, aSize < bSize ? aSize : bSize);
    return order != 0 ? order : Sign(aSize, bSize);
}

// Two texts as the collation `collation` ('b' BINARY, 'n' NOCASE, 'r'
// RTRIM) orders them.
int Texts(const std::string& a, const unsigned char* b, std::size_t bSize, char collation) {
    const char* other = reinterpret_cast<const char*>(b);
    std::size_t aSize = a.size();
    if (collation == 'r') {
        while (aSize > 0 && a[aSize - 1] == ' ')
            --aSize;
        while (bSize > 0 && other[bSize - 1] == ' ')
            --bSize;
    }
    if (collation != 'n')
        return Bytes(a.data(), aSize, other, bSize);
    const int order = sqlite3_strnicmp(a.data(), other, static_cast<int>(aSize < bSize ? aSize : bSize));
    return order != 0 ? order : Sign(aSize, bSize);
}

// The kept value against `value`: below 0 when it sorts first.
int Compare(const Kept& kept, sqlite3_value* value, char collation) {
    const int type = sqlite3_value_type(value);
    if (TypeRank(kept.type) != TypeRank(type))
        return Sign(TypeRank(kept.type), TypeRank(type));
    switch (type) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
        return kept.type == SQLITE_INTEGER ? Sign(kept.integer, sqlite3_value_int64(value))
                                           : -IntegerAgainstReal(sqlite3_value_int64(value), kept.real);
    case SQLITE_FLOAT:
        return kept.type == SQLITE_FLOAT ? Sign(kept.real, sqlite3_value_double(value))
                                         : IntegerAgainstReal(kept.integer, sqlite3_value_double(value));
    case SQLITE_TEXT:
        return Texts(kept.bytes, sqlite3_value_text(value), static_cast<std::size_t>(sqlite3_value_bytes(value)),
                     collation);
    default:
        return Bytes(kept.bytes.data(), kept.bytes.size(), static_cast<const char*>(sqlite3_value_blob(value)),
                     static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
}

// ---- The functions ------------------------------------------------------------

// What an aggregate holds between its rows: made at its first row, its
// address kept in the memory SQLite gives the aggregate, deleted when the
// aggregate ends.
struct Digest {
    std::uint64_t sum = 0;
    bool outOfOrder = false;
    // Of dbtools_entries alone: the ORDER, and the entry before.
    std::string order;
    std::vector<Kept> before;
};

Digest* DigestOf(sqlite3_context* context, bool make) {
    void* memory = sqlite3_aggregate_context(context, make ? static_cast<int>(sizeof(Digest*)) : 0);
    if (memory == nullptr)
        return nullptr;
    Digest*& digest = *static_cast<Digest**>(memory);
    if (digest == nullptr && make)
        digest = new (std::nothrow) Digest();
    return digest;
}

void RowsStep(sqlite3_context* context, int count, sqlite3_value** values) {
    Digest* digest = DigestOf(context, true);
    if (digest == nullptr)
        return sqlite3_result_error_nomem(context);
    digest->sum += EntryDigest(count, values);
}

// Whether the entry `values` comes after the one before, as `order` tells:
// its first letter 'u' for a unique key, then a letter for each column, its
// collation's, in capitals where the column descends; the key's columns
// end at '|'.
bool ComesAfter(const Digest& digest, int count, sqlite3_value** values) {
    bool keyNull = false;
    int column = 0;
    for (std::size_t at = 1; at < digest.order.size(); ++at) {
        const char letter = digest.order[at];
        if (letter == '|') {
            // The whole key as the entry before: a unique key repeats.
            if (digest.order[0] == 'u' && !keyNull)
                return false;
            continue;
        }
        const bool descending = letter >= 'A' && letter <= 'Z';
        const int order = Compare(digest.before[column], values[column], descending ? letter - 'A' + 'a' : letter);
        if (order != 0)
            return descending ? order > 0 : order < 0;
        keyNull = keyNull || sqlite3_value_type(values[column]) == SQLITE_NULL;
        ++column;
    }
    return column < count;
}

void EntriesStep(sqlite3_context* context, int count, sqlite3_value** values) {
    Digest* digest = DigestOf(context, true);
    if (digest == nullptr)
        return sqlite3_result_error_nomem(context);
    const int columns = count - 1;
    try {
        if (digest->order.empty()) {
            const unsigned char* order = sqlite3_value_text(values[0]);
            digest->order = order != nullptr ? reinterpret_cast<const char*>(order) : "";
            // The first letter, the key's end and one letter for each column.
            if (digest->order.size() != static_cast<std::size_t>(columns) + 2)
                return sqlite3_result_error(context, "dbtools_entries: the order does not fit the columns", -1);
            digest->before.resize(static_cast<std::size_t>(columns));
        } else if (!digest->outOfOrder && !ComesAfter(*digest, columns, values + 1)) {
            digest->outOfOrder = true;
        }
        for (int i = 0; i < columns; ++i)
            digest->before[static_cast<std::size_t>(i)].Keep(values[i + 1]);
    } catch (const std::bad_alloc&) {
        return sqlite3_result_error_nomem(context);
    }
    digest->sum += EntryDigest(columns, values + 1);
}

void Final(sqlite3_context* context) {
    Digest* digest = DigestOf(context, false);
    if (digest == nullptr)
        return sqlite3_result_int64(context, 0);
    if (digest->outOfOrder)
        sqlite3_result_null(context);
    else
        sqlite3_result_int64(context, static_cast<sqlite3_int64>(digest->sum));
    delete digest;
}

} // namespace

int AddIndexDigests(sqlite3* db) {
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    const int rows =
        sqlite3_create_function_v2(db, "dbtools_rows", -1, kFlags, nullptr, nullptr, RowsStep, Final, nullptr);
    if (rows != SQLITE_OK)
        return rows;
    return sqlite3_create_function_v2(db, "dbtools_entries", -1, kFlags, nullptr, nullptr, EntriesStep, Final, nullptr);
}

std::string EntryOrder(bool unique, const std::vector<EntryColumn>& columns) {
    std::string order(1, unique ? 'u' : '-');
    bool inKey = true;
    for (const EntryColumn& column : columns) {
        if (inKey && !column.key) {
            order += '|';
            inKey = false;
        }
        const auto known = std::find_if(std::begin(kCollations), std::end(kCollations), [&](const Collation& c) {
            return sqlite3_stricmp(c.name, column.collation.c_str()) == 0;
        });
        if (known == std::end(kCollations))
            return std::string();
        order += column.descending ? static_cast<char>(known->letter - 'a' + 'A') : known->letter;
    }
    if (inKey)
        order += '|';
    return order;
}

} // namespace DBToolsEngine
