// KarvelTexts.h - the names and texts that Karvel.dll decides and that its
// callers read: the files it has the tools write, the attributes of its
// statuses, and the lines it logs. The library makes each from these, so a
// host that reads them finds them here rather than spelling them again.
//
// Valid C++14, with no include of its own: a host may take it alone, without
// the maker's SDK that Karvel.h needs, which includes it.
#pragma once

namespace KarvelTexts {

// ---- Files ------------------------------------------------------------------

// Appended to the reload folder: the tools are told to write the reload
// script there, on every platform with a backslash.
constexpr char kReloadScriptName[] = "\\reload.sql";

// The new transaction log's name: the part of the database file's path after
// its last kPathSeparator (the whole path when it has none), followed by
// kLogNameSuffix. "C:\data\books.db" gives "books.db.TLG"; a slash is no
// separator.
constexpr char kPathSeparator = '\\';
constexpr char kLogNameSuffix[] = ".TLG";

// Where the new log's name starts in `databaseFile`: after its last
// kPathSeparator, or at its start.
inline const char* LogNameStart(const char* databaseFile) {
    const char* start = databaseFile;
    for (const char* c = databaseFile; *c != '\0'; ++c) {
        if (*c == kPathSeparator)
            start = c + 1;
    }
    return start;
}

// ---- Status attributes --------------------------------------------------------

// The text attribute of a failed unload: the reason of a refusal, or the
// tools' last message ("" when they sent none).
constexpr char kUnloadErrorAttribute[] = "KarvelExtendedErrorString";
// The number attribute of a failed rename: the tools' answer.
constexpr char kRenameErrorAttribute[] = "DMExtendedError";

// ---- Log lines ------------------------------------------------------------------
//
// Each is logged through the utility library at level 4, event type 5, made
// from the printf format here, and its form is part of the contract: the
// line's fixed start, its text before the first "%", which starts no other
// line, then its values, a text as it is and a number in decimal, with a
// "-" when it is negative. A line ends where its last value ends.

// A rename that failed with an answer of the tools: the answer, then the
// database file's path as the host gave it.
constexpr char kRenameFailureLine[] = "Error: Renaming TLG file failed, errorcode:%d filename:%s";
// An unload refused before any tools call, with the reason that its status
// gives too.
constexpr char kUnloadRefusedLine[] = "Unload refused: %s";
// Each message of the tools during an unload, masked. The tools send their
// failures and what they did (a clean-up of a stopped run) alike.
constexpr char kToolsMessageLine[] = "Sybase error during dbunload file update: %s";
// Logged last when an unload failed: the tools' result, which no status
// carries, then their last message, which the status tells too.
constexpr char kUnloadResultLine[] = "Error return value from DBUnload: %d";
constexpr char kUnloadMessageLine[] = "Message from DBUnload: %s";

// The value in `message` when it is the line that `format` makes: the text
// after the format's fixed start; null when `message` does not begin so.
inline const char* LineValue(const char* message, const char* format) {
    for (; *format != '%' && *format != '\0'; ++message, ++format) {
        if (*message != *format)
            return nullptr;
    }
    return message;
}

// The tools' result in `message` when it is a kUnloadResultLine, into
// `result`; false, with `result` untouched, when it is not that line or its
// number is not an int's.
inline bool ReadUnloadResult(const char* message, long& result) {
    const char* digits = LineValue(message, kUnloadResultLine);
    if (digits == nullptr)
        return false;
    const bool negative = *digits == '-';
    if (negative)
        ++digits;
    // An int's range, whichever way it leans: 2147483647, or 2147483648 below 0.
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    long long value = 0;
    const char* end = digits;
    for (; *end >= '0' && *end <= '9'; ++end) {
        value = value * 10 + (*end - '0');
        if (value > limit)
            return false;
    }
    if (end == digits || *end != '\0')
        return false;
    result = static_cast<long>(negative ? -value : value);
    return true;
}

} // namespace KarvelTexts
