// Connection.cpp - reading the connection string, and finding a password
// in it.
#include "Connection.h"

#include "SystemText.h"
#include "Terminal.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace KarvelHost {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole of `file`; false, with `error` set, when a read failed.
bool ReadAll(std::FILE* file, std::string& text, std::string& error) {
    char buffer[4096];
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

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The text of a connection file as editors on either system write it, in
// the system's code page: a UTF-8 byte-order mark is dropped (it would hide
// the first key), UTF-16 is told by its mark, and text without a mark is
// UTF-8 or, on Windows, ANSI text.
bool Decode(std::string_view bytes, std::string& text, std::string& problem) {
    if (StartsWith(bytes, kUtf8Mark))
        return Utf8ToSystem(std::string(bytes.substr(kUtf8Mark.size())), text, problem);
    bool littleEndian = StartsWith(bytes, kUtf16LittleEndianMark);
    if (!littleEndian && !StartsWith(bytes, kUtf16BigEndianMark))
        return Utf8ToSystem(std::string(bytes), text, problem);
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
        if (!file)
            return Failure("cannot open " + source + ": " + std::strerror(errno));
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
    for (size_t at = 0; at + 4 <= connection.size(); ++at) {
        bool key = (at == 0 || IsBeforeKey(connection[at - 1])) && connection[at + 3] == '=';
        if (!key)
            continue;
        std::string name = connection.substr(at, 3);
        for (char& c : name)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (name != "PWD")
            continue;
        size_t value = at + 4;
        if (value < connection.size() && connection[value] != ';')
            return true;
    }
    return false;
}

} // namespace KarvelHost
