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

} // namespace KarvelHost
