// SqlText.cpp - values and names written as SQL text that gives them back
// exactly.
#include "SqlText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace DBToolsEngine {
namespace {

void WriteHex(char* out, const unsigned char* bytes, std::size_t size) {
    static const char DIGITS[] = "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i) {
        *out++ = DIGITS[bytes[i] >> 4];
        *out++ = DIGITS[bytes[i] & 0x0F];
    }
}

void AppendHex(std::string& sql, const unsigned char* bytes, int size) {
    const std::size_t at = sql.size();
    sql.resize(at + 2 * static_cast<std::size_t>(size));
    WriteHex(&sql[at], bytes, static_cast<std::size_t>(size));
}

// Whether a text is written as its characters, its quotes doubled, rather
// than as the hex of its bytes.
bool IsPlainText(const unsigned char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (text[i] < 0x20)
            return false;
    return true;
}

constexpr char kTextAsHexStart[] = "CAST(X'";
constexpr char kTextAsHexEnd[] = "' AS TEXT)";

// The literal 9223372036854775808 is too large for an integer: the smallest
// value is written as arithmetic.
constexpr char kSmallestInteger[] = "(-9223372036854775807-1)";

void AppendInteger(std::string& sql, sqlite3_int64 value) {
    if (value == INT64_MIN) {
        sql += kSmallestInteger;
        return;
    }
    char digits[24];
    sql.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::uint64_t IntegerLength(sqlite3_int64 value) {
    if (value == INT64_MIN)
        return sizeof kSmallestInteger - 1;
    char digits[24];
    return static_cast<std::uint64_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
}

// The longest form a real may take: its sign, then the longer of its digits
// (at most 17 significant ones, a point, an exponent of three digits) and
// its exact product, a 16-digit integer and a factor of at most 20
// characters for each 62 powers of two.
std::uint64_t RealLengthBound(double value) {
    if (!std::isfinite(value))
        return sizeof "-9e999" - 1;
    int exponent = 0;
    std::frexp(value, &exponent);
    const std::uint64_t steps = static_cast<std::uint64_t>(std::abs(exponent - 53) + 61) / 62;
    const std::uint64_t product = sizeof "(CAST(9007199254740991 AS REAL))" - 1 + 20 * steps;
    return 1 + std::max<std::uint64_t>(24, product);
}

// A text that holds a control character (a newline, a carriage return, a
// NUL) goes as its bytes, which no line ending or text-mode read can change.
void AppendText(std::string& sql, const unsigned char* text, int size) {
    if (!IsPlainText(text, static_cast<std::size_t>(size))) {
        sql += kTextAsHexStart;
        AppendHex(sql, text, size);
        sql += kTextAsHexEnd;
        return;
    }
    // Copied in runs that end at a quote, which is doubled.
    const char* run = size > 0 ? reinterpret_cast<const char*>(text) : "";
    const char* const end = run + size;
    sql += '\'';
    for (const char* quote; (quote = static_cast<const char*>(std::memchr(run, '\'', end - run))) != nullptr;
         run = quote + 1)
        sql.append(run, quote + 1).push_back('\'');
    sql.append(run, end);
    sql += '\'';
}

bool ReadsBackAs(sqlite3_stmt* realCheck, const char* text, double magnitude) {
    sqlite3_bind_text(realCheck, 1, text, -1, SQLITE_STATIC);
    bool same = false;
    if (sqlite3_step(realCheck) == SQLITE_ROW) {
        double read = sqlite3_column_double(realCheck, 0);
        same = std::memcmp(&read, &magnitude, sizeof read) == 0;
    }
    sqlite3_reset(realCheck);
    sqlite3_clear_bindings(realCheck);
    return same;
}

// The digits of `magnitude` with a point or an exponent, so that "1" does not
// come back as an integer, NUL-terminated in `text`: the shortest that read
// back exactly, or 17 significant ones.
struct Digits {
    Digits(double magnitude, bool shortest) {
        char* end = (shortest ? std::to_chars(text, text + 40, magnitude)
                              : std::to_chars(text, text + 40, magnitude, std::chars_format::general, 17))
                        .ptr;
        if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
            *end++ = '.';
            *end++ = '0';
        }
        *end = '\0';
        length = static_cast<std::size_t>(end - text);
    }

    char text[48];
    std::size_t length;
};

// SQLite reads a decimal by gathering its digits into a 64-bit integer and
// moving the exponent into it while that stays exact ("123.0" is 1230e-1,
// then 123; "1e+15" is 10^15); an exponent that reaches 0 leaves the
// integer, converted as it is. So a whole number below 2^53 in its shortest
// digits comes back exactly, and needs no check.
bool ReadsBackWithoutCheck(double magnitude) {
    return magnitude < 9007199254740992.0 && std::floor(magnitude) == magnitude;
}

// A real that SQLite does not read back from its shortest digits: 17
// significant digits if SQLite reads those back, else the exact product.
void AppendUncommonReal(std::string& sql, double magnitude, sqlite3_stmt* realCheck) {
    Digits digits(magnitude, false);
    if (ReadsBackAs(realCheck, digits.text, magnitude))
        sql.append(digits.text, digits.length);
    else
        sql += ExactProduct(magnitude);
}

// The sign is written apart from the digits: SQLite negates a literal after
// reading it, which keeps the sign of a negative zero. SQLite's own reading of
// decimals decides which digits are written: it need not round as the C
// library does. Answers the digits' place in `sql` when they are still to be
// read back, nothing when they are final.
std::optional<CheckedRows::PendingReal> AppendShortestReal(std::string& sql, double value) {
    if (std::signbit(value))
        sql += '-';
    double magnitude = std::fabs(value);
    if (std::isinf(magnitude)) {
        sql += "9e999";
        return std::nullopt;
    }
    Digits digits(magnitude, true);
    const CheckedRows::PendingReal real{sql.size(), digits.length, magnitude};
    sql.append(digits.text, digits.length);
    if (ReadsBackWithoutCheck(magnitude))
        return std::nullopt;
    return real;
}

void AppendPlainValue(std::string& sql, sqlite3_stmt* row, int column) {
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
        AppendInteger(sql, sqlite3_column_int64(row, column));
        break;
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(row, column);
        AppendText(sql, text, sqlite3_column_bytes(row, column));
        break;
    }
    case SQLITE_BLOB: {
        auto bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
        sql += "X'";
        AppendHex(sql, bytes, sqlite3_column_bytes(row, column));
        sql += '\'';
        break;
    }
    default:
        sql += "NULL";
        break;
    }
}

// The statement that reads back a batch of reals at once.
std::string BatchCheck() {
    std::string sql = "SELECT ";
    for (std::size_t i = 1; i <= CheckedRows::kBatch; ++i)
        sql += (i > 1 ? ", CAST(?" : "CAST(?") + std::to_string(i) + " AS REAL)";
    return sql;
}

} // namespace

std::string QuoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string QuoteText(const std::string& text) {
    std::string literal;
    AppendText(literal, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return literal;
}

std::string CommentText(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return line;
}

// magnitude = m * 2^e with an integer m below 2^53, which converts to a real
// exactly; each factor 2^k (k <= 62) does too, and every partial product is
// a real scaled by a power of two from the result, so none is rounded.
std::string ExactProduct(double magnitude) {
    int exponent = 0;
    double fraction = std::frexp(magnitude, &exponent);
    auto mantissa = static_cast<long long>(std::ldexp(fraction, 53));
    exponent -= 53;
    std::string sql = "(CAST(" + std::to_string(mantissa) + " AS REAL)";
    while (exponent != 0) {
        int step = exponent > 0 ? std::min(exponent, 62) : std::min(-exponent, 62);
        sql += exponent > 0 ? '*' : '/';
        sql += std::to_string(1LL << step);
        exponent += exponent > 0 ? -step : step;
    }
    return sql + ")";
}

std::uint64_t LiteralLength(sqlite3_stmt* row, int column) {
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
        return IntegerLength(sqlite3_column_int64(row, column));
    case SQLITE_FLOAT:
        return RealLengthBound(sqlite3_column_double(row, column));
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(row, column);
        const auto size = static_cast<std::uint64_t>(sqlite3_column_bytes(row, column));
        if (!IsPlainText(text, size))
            return 2 * size + sizeof kTextAsHexStart - 1 + sizeof kTextAsHexEnd - 1;
        return size + 2 + static_cast<std::uint64_t>(std::count(text, text + size, '\''));
    }
    case SQLITE_BLOB:
        return 2 * static_cast<std::uint64_t>(sqlite3_column_bytes(row, column)) + 3;
    default:
        return 4;
    }
}

void AppendValue(std::string& sql, sqlite3_stmt* row, int column, sqlite3_stmt* realCheck) {
    if (sqlite3_column_type(row, column) != SQLITE_FLOAT) {
        AppendPlainValue(sql, row, column);
        return;
    }
    std::optional<CheckedRows::PendingReal> real = AppendShortestReal(sql, sqlite3_column_double(row, column));
    if (real && !ReadsBackAs(realCheck, sql.substr(real->offset).c_str(), real->magnitude)) {
        sql.resize(real->offset);
        AppendUncommonReal(sql, real->magnitude, realCheck);
    }
}

CheckedRows::CheckedRows(sqlite3* db, Sink sink)
    : m_sink(std::move(sink)), m_batchCheck(Sqlite::Prepare(db, BatchCheck())),
      m_realCheck(Sqlite::Prepare(db, "SELECT CAST(?1 AS REAL)")) {
    m_pending.reserve(kBatch);
}

void CheckedRows::AppendValue(sqlite3_stmt* row, int column) {
    const int type = sqlite3_column_type(row, column);
    if (m_sink && (type == SQLITE_TEXT || type == SQLITE_BLOB) &&
        static_cast<std::size_t>(sqlite3_column_bytes(row, column)) > kTextLimit) {
        StreamValue(row, column);
        return;
    }
    if (type != SQLITE_FLOAT) {
        AppendPlainValue(m_text, row, column);
        return;
    }
    if (std::optional<PendingReal> real = AppendShortestReal(m_text, sqlite3_column_double(row, column)))
        m_pending.push_back(*real);
}

bool CheckedRows::Full() const {
    return m_pending.size() == kBatch || m_text.size() >= kTextLimit;
}

const std::string& CheckedRows::Checked() {
    if (m_pending.empty())
        return m_text;
    for (std::size_t i = 0; i < m_pending.size(); ++i)
        sqlite3_bind_text(m_batchCheck.get(), static_cast<int>(i + 1), m_text.data() + m_pending[i].offset,
                          static_cast<int>(m_pending[i].length), SQLITE_STATIC);
    const bool read = sqlite3_step(m_batchCheck.get()) == SQLITE_ROW;
    std::vector<bool> same(m_pending.size(), false);
    for (std::size_t i = 0; read && i < m_pending.size(); ++i) {
        const double back = sqlite3_column_double(m_batchCheck.get(), static_cast<int>(i));
        same[i] = std::memcmp(&back, &m_pending[i].magnitude, sizeof back) == 0;
    }
    sqlite3_reset(m_batchCheck.get());
    sqlite3_clear_bindings(m_batchCheck.get());
    // One forward pass: the text between the rewritten reals is copied
    // once, whatever their number.
    bool rewritten = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (same[i])
            continue;
        if (!rewritten) {
            m_rewritten.clear();
            m_rewritten.reserve(m_text.size() + kBatch * 32);
            rewritten = true;
        }
        m_rewritten.append(m_text, copied, m_pending[i].offset - copied);
        AppendUncommonReal(m_rewritten, m_pending[i].magnitude, m_realCheck.get());
        copied = m_pending[i].offset + m_pending[i].length;
    }
    if (rewritten) {
        m_rewritten.append(m_text, copied, std::string::npos);
        m_text.swap(m_rewritten);
    }
    m_pending.clear();
    return m_text;
}

// The value passes on in pieces as it is written: a text in runs that end
// at a quote, hex in blocks.
void CheckedRows::StreamValue(sqlite3_stmt* row, int column) {
    const bool blob = sqlite3_column_type(row, column) == SQLITE_BLOB;
    const auto* bytes =
        static_cast<const unsigned char*>(blob ? sqlite3_column_blob(row, column) : sqlite3_column_text(row, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, column));
    const bool hex = blob || !IsPlainText(bytes, size);
    m_text += blob ? "X'" : hex ? kTextAsHexStart : "'";
    const std::string& before = Checked();
    m_sink(before.data(), before.size());
    Clear();
    if (hex) {
        std::string block(kTextLimit, '\0');
        for (std::size_t at = 0; at < size; at += kTextLimit / 2) {
            const std::size_t length = std::min(size - at, kTextLimit / 2);
            WriteHex(&block[0], bytes + at, length);
            m_sink(block.data(), 2 * length);
        }
        m_text += blob ? "'" : kTextAsHexEnd;
        return;
    }
    const char* run = reinterpret_cast<const char*>(bytes);
    const char* const end = run + size;
    while (run < end) {
        const std::size_t room = std::min<std::size_t>(end - run, kTextLimit);
        const auto* quote = static_cast<const char*>(std::memchr(run, '\'', room));
        const char* stop = quote != nullptr ? quote + 1 : run + room;
        m_sink(run, static_cast<std::size_t>(stop - run));
        if (quote != nullptr)
            m_sink("'", 1);
        run = stop;
    }
    m_text += '\'';
}

void CheckedRows::Clear() {
    m_text.clear();
    m_pending.clear();
}

} // namespace DBToolsEngine
