// Connection.cpp - reading the connection string, and finding a password
// in it.
#include "Connection.h"

#include "Password.h"
#include "SystemText.h"
#include "Terminal.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace KarvelHost {

namespace {

// Gets one line of connection text from the place the request names and looks up keys in it. Bytes
// from a file or piped standard input pass through Decode, which settles their encoding; text from
// the option, the terminal or the environment skips that step. Both routes end in FromText, which
// trims and checks the line, and a failure comes back as a problem with the text left empty.
// GivesPassword and ConnectionValue scan that text with one rule for where a key may begin.
// Nothing is kept between calls.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole of `file`; false, with `error` set, when a read failed.
bool ReadAll(std::FILE* file, std::string& text, std::string& error) {
    char buffer[4096];
    // A count of 0 means either the end of the file or a failed read, so ferror has to tell them
    // apart afterwards. Appending by count keeps the zero bytes that UTF-16 text holds.
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, count);
    if (std::ferror(file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

constexpr char kConnectionPrompt[] = "Connection string (not shown as you type it): ";

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
// UTF-32's little-endian mark starts with UTF-16's.
constexpr std::string_view kUtf32LittleEndianMark("\xFF\xFE\0\0", 4);
constexpr std::string_view kUtf32BigEndianMark("\0\0\xFE\xFF", 4);
constexpr char kSaveAsText[] = "save it as UTF-8, or as UTF-16 with its byte-order mark";

// substr cuts its length to what is there, so a text shorter than the mark compares unequal
// instead of being read past its end.
bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// Whether every byte of `bytes` at `offset` within each group of `width`
// bytes is NUL, as it is in UTF-16 or UTF-32 text of the characters that a
// connection string is mostly made of.
bool NulAt(std::string_view bytes, size_t width, size_t offset) {
    if (bytes.size() % width != 0)
        return false;
    for (size_t at = offset; at < bytes.size(); at += width) {
        if (bytes[at] != '\0')
            return false;
    }
    return true;
}

// Whether the NUL bytes stand at one offset of every two alone, and in at
// least half of the places there: UTF-16 without its mark, whose text
// beyond ASCII has bytes other than NUL there too.
bool NulInAlternatePlaces(std::string_view bytes, size_t offset) {
    if (bytes.size() % 2 != 0)
        return false;
    size_t nuls = 0;
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] != '\0')
            continue;
        if (at % 2 != offset)
            return false;
        ++nuls;
    }
    return nuls * 4 >= bytes.size();
}

// Why bytes without a byte-order mark cannot be read as text: UTF-16 and
// UTF-32 that lost their mark, told by where their NUL bytes stand, would
// be misread as one character a byte. "" when they look like neither.
std::string UnmarkedUnicodeProblem(std::string_view bytes) {
    if (bytes.find('\0') == std::string_view::npos)
        return std::string();
    if ((NulAt(bytes, 4, 2) && NulAt(bytes, 4, 3)) || (NulAt(bytes, 4, 0) && NulAt(bytes, 4, 1)))
        return std::string("it looks like UTF-32, which is not read; ") + kSaveAsText;
    if (NulInAlternatePlaces(bytes, 0) || NulInAlternatePlaces(bytes, 1))
        return std::string("it looks like UTF-16 without a byte-order mark; ") + kSaveAsText;
    return std::string();
}

// The text of a connection file as editors on either system write it, in
// the system's code page: a UTF-8 byte-order mark is dropped (it would hide
// the first key), UTF-16 is told by its mark, and text without a mark is
// UTF-8 or, on Windows, ANSI text. UTF-32 is refused, with or without its
// mark, and so is UTF-16 without one.
bool Decode(std::string_view bytes, std::string& text, std::string& problem) {
    if (StartsWith(bytes, kUtf8Mark))
        return Utf8ToSystem(std::string(bytes.substr(kUtf8Mark.size())), text, problem);
    if (StartsWith(bytes, kUtf32LittleEndianMark) || StartsWith(bytes, kUtf32BigEndianMark)) {
        problem = std::string("it is UTF-32, which is not read; ") + kSaveAsText;
        return false;
    }
    bool littleEndian = StartsWith(bytes, kUtf16LittleEndianMark);
    if (!littleEndian && !StartsWith(bytes, kUtf16BigEndianMark)) {
        problem = UnmarkedUnicodeProblem(bytes);
        return problem.empty() && Utf8ToSystem(std::string(bytes), text, problem);
    }
    std::string units(bytes.substr(kUtf16LittleEndianMark.size()));
    if (units.size() % 2 != 0) {
        problem = "it is not UTF-16: it ends in half a character";
        return false;
    }
    if (!littleEndian) {
        for (size_t at = 0; at < units.size(); at += 2)
            std::swap(units[at], units[at + 1]);
    }
    return Utf16ToSystem(units, text, problem);
}

ConnectionText FromText(std::string text, std::string source) {
    ConnectionText connection;
    connection.source = std::move(source);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.find_first_of("\r\n") != std::string::npos)
        connection.problem = "the connection string from " + connection.source + " holds more than one line";
    else if (text.find('\0') != std::string::npos)
        connection.problem = "the connection string from " + connection.source +
                             " holds a NUL character, where the library would take it to end";
    else if (text.empty())
        connection.problem = "the connection string from " + connection.source + " is empty";
    else
        connection.text = std::move(text);
    return connection;
}

ConnectionText Failure(std::string problem) {
    ConnectionText connection;
    connection.problem = std::move(problem);
    return connection;
}

ConnectionText FromBytes(const std::string& bytes, std::string source) {
    std::string text;
    std::string problem;
    if (!Decode(bytes, text, problem))
        return Failure("the connection string from " + source + " cannot be read: " + problem);
    return FromText(std::move(text), std::move(source));
}

bool IsBeforeKey(char c) {
    return c == ' ' || c == ';' || c == '\'';
}

// Only a to z change, whatever the locale; accented letters must match byte for byte.
char Upper(char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t at = 0; at < a.size(); ++at) {
        if (Upper(a[at]) != Upper(b[at]))
            return false;
    }
    return true;
}

// Where the value that starts at `start` ends; npos when a "(" is left open
// and the lookup gives the value up.
size_t ValueEnd(const std::string& connection, size_t start, OpenGroup openGroup) {
    size_t semicolon = connection.find(';', start);
    if (semicolon != std::string::npos) {
        size_t open = connection.find('(', start);
        if (open == std::string::npos || open > semicolon)
            return semicolon;
        size_t close = connection.find(')', open);
        if (close == std::string::npos)
            return openGroup == OpenGroup::GoesOn ? semicolon : std::string::npos;
        size_t end = connection.find(';', close);
        if (end == std::string::npos)
            end = connection.find('\'', close);
        if (end != std::string::npos)
            return end;
    }
    size_t quote = connection.find('\'', start);
    return quote != std::string::npos ? quote : connection.size();
}

} // namespace

ConnectionText ReadConnection(const Request& request, const char* environmentValue, std::FILE* standardInput) {
    if (request.hasConnection)
        return FromText(request.connection, "--connection");
    if (request.hasConnectionFile) {
        const std::string source = "--connection-file " + request.connectionFile;
        std::string text;
        std::string error;
        if (request.connectionFile == "-" && IsTerminal(standardInput)) {
            // Typed by hand: one line, not shown, ended by Enter.
            if (!ReadUnechoedLine(standardInput, stderr, kConnectionPrompt, text, error))
                return Failure("cannot read the connection string from the terminal: " + error);
            return FromText(text, "the terminal");
        }
        if (request.connectionFile == "-") {
            if (!ReadAll(standardInput, text, error))
                return Failure("cannot read the connection string from standard input: " + error);
            return FromBytes(text, "standard input");
        }
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(request.connectionFile.c_str(), "rb"));
        // A connection string given where its file goes is not shown.
        if (!file)
            return Failure(MaskPassword("cannot open " + source + ": " + std::strerror(errno),
                                        ConnectionPassword(request.connectionFile)));
        if (!ReadAll(file.get(), text, error))
            return Failure("cannot read " + source + ": " + error);
        return FromBytes(text, source);
    }
    if (environmentValue != nullptr && *environmentValue != '\0')
        return FromText(environmentValue, kConnectionVariable);
    return Failure(std::string("unload needs a connection string: --connection-file FILE, or the environment "
                               "variable ") +
                   kConnectionVariable);
}

bool GivesPassword(const std::string& connection) {
    return !ConnectionPassword(connection).empty();
}

std::string ConnectionValue(const std::string& connection, const std::string& key, OpenGroup openGroup) {
    for (size_t at = 0; at + key.size() < connection.size(); ++at) {
        bool found = (at == 0 || IsBeforeKey(connection[at - 1])) && connection[at + key.size()] == '=' &&
                     EqualIgnoringCase(connection.substr(at, key.size()), key);
        if (!found)
            continue;
        size_t start = at + key.size() + 1;
        size_t end = ValueEnd(connection, start, openGroup);
        return end == std::string::npos ? std::string() : connection.substr(start, end - start);
    }
    return std::string();
}

std::string ConnectionPassword(const std::string& connection) {
    return ConnectionValue(connection, "PWD", OpenGroup::GoesOn);
}

std::string UnusedDatabaseWarning(const std::string& connection, const std::string& databasePath, bool onThisMachine) {
    std::string file = ConnectionValue(connection, "DBF");
    if (!onThisMachine || file.empty() || EqualIgnoringCase(file, databasePath))
        return std::string();
    return MaskPassword("warning: --database has no effect: " + databasePath +
                            " lies on this machine, where the tools unload the connection string's DBF, " + file,
                        ConnectionPassword(connection));
}

} // namespace KarvelHost
