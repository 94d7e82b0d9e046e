// Connection.cpp - reading the connection string, and finding a password
// in it.
#include "Connection.h"

#include <cerrno>
#include <cstring>
#include <memory>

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
        if (request.connectionFile == "-") {
            if (!ReadAll(standardInput, text, error))
                return Failure("cannot read the connection string from standard input: " + error);
            return FromText(text, "standard input");
        }
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(request.connectionFile.c_str(), "rb"));
        if (!file)
            return Failure("cannot open " + source + ": " + std::strerror(errno));
        if (!ReadAll(file.get(), text, error))
            return Failure("cannot read " + source + ": " + error);
        return FromText(text, source);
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
