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

// Whether the connection string gives a password: a PWD value that is not
// empty (ConnectionPassword).
bool GivesPassword(const std::string& connection);

// What the lookup does with a "(" that no ")" closes before the value's
// ";". The library asks the utility library's check there, whose answer
// gives the value up (it reads as empty) or goes on (the value ends at that
// ";").
enum class OpenGroup { GivesUp, GoesOn };

// The value of `key` as the library reads it: its first occurrence, in any
// letter case, at the start or after a blank, ";" or "'", and directly
// followed by "="; up to the next ";" (past a parenthesised group), else to
// a "'" or the end. "" when the key is absent.
std::string ConnectionValue(const std::string& connection, const std::string& key,
                            OpenGroup openGroup = OpenGroup::GivesUp);

// The password, for masking: the PWD value as the library reads it when its
// check goes on. Whichever way the check answers, that text is what the
// operator typed as the password.
std::string ConnectionPassword(const std::string& connection);

// The warning for a --database that the unload will not read. The library
// reads the path only when the file lies on another machine; on this one
// the tools open the connection string's DBF, and when that names another
// file than the path (letter case aside) the unload reads a file other than
// the one named. The password is masked in it (MaskPassword): a PWD that
// follows a blank in place of a ";" is part of the DBF value. "" when there
// is nothing to warn of.
std::string UnusedDatabaseWarning(const std::string& connection, const std::string& databasePath, bool onThisMachine);

} // namespace KarvelHost
