// Connection.h - the unload's connection string: from a file, standard
// input, the environment or the command line, and whether it holds a
// password.
#pragma once

#include "CommandLine.h"

#include <cstdio>
#include <string>

namespace KarvelHost {

// The environment variable that may hold the connection string.
constexpr char kConnectionVariable[] = "KARVEL_CONNECTION";

struct ConnectionText {
    std::string text;
    // Empty when the text was read; else one line that says why not.
    std::string problem;
    // Where it came from, for messages: "--connection-file ledger.conn".
    std::string source;
};

// The connection string that `request` names: the text of --connection,
// the one line of --connection-file (`standardInput` for "-"), or else
// `environmentValue` (null when the variable is not set). A file's line
// breaks at its end are left out; a second line, or an empty text, is
// refused.
ConnectionText ReadConnection(const Request& request, const char* environmentValue, std::FILE* standardInput);

// Whether the connection string gives a password: a PWD key, in any letter
// case, with a value, where the library looks for keys (at the start, or
// after a blank, ";" or "'").
bool GivesPassword(const std::string& connection);

// The value of `key` as the library reads it: its first occurrence, in any
// letter case, at the start or after a blank, ";" or "'", and directly
// followed by "="; up to the next ";" (past a parenthesised group), else to
// a "'" or the end. "" when the key is absent.
std::string ConnectionValue(const std::string& connection, const std::string& key);

// The warning for a --database that the unload will not read. The library
// reads the path only when the file lies on another machine; on this one
// the tools open the connection string's DBF, and when that names another
// file than the path (letter case aside) the unload reads a file other than
// the one named. "" when there is nothing to warn of.
std::string UnusedDatabaseWarning(const std::string& connection, const std::string& databasePath, bool onThisMachine);

} // namespace KarvelHost
