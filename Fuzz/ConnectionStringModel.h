// ConnectionStringModel.h - a second reading of the rules by which a
// connection string's parameters are looked up and the unload connection
// string is built, written plainly and sharing no code with the library, so
// that a fuzz target can hold the library against it.
#pragma once

#include <string>

namespace Model {

struct Lookup {
    std::string value;
    // The value has a "(" before the first ";" and no ")" anywhere after it:
    // the check that reports this fired.
    bool unclosedGroupReported = false;
};

// The value of `key` (never empty) in `connectionString`. `verifyAnswer` is
// what the check of an unclosed "(" answers when it fires.
Lookup LookUp(const std::string& connectionString, const std::string& key, bool verifyAnswer);

// Why the unload is refused before the tools, if it is: the database path
// would have become the DBF value with a ";" in it, which would end the value
// there, or with parentheses that do not pair up, which the tools would read
// as a group running past the value or could not read at all.
enum class Refusal { None, PathWithSemicolon, PathWithUnpairedParenthesis };

struct UnloadConnection {
    Refusal refusal = Refusal::None;
    // The connection string that DBUnload gets, when not refused.
    std::string text;
    // How many of the seven lookups reported an unclosed "(".
    int unclosedGroupReports = 0;
};

// The unload connection string for a caller's connection string and
// database path, with the two address texts that decide whether the path
// lies on another machine.
UnloadConnection BuildUnloadConnection(const std::string& connectionString, const std::string& databasePath,
                                       const std::string& thisMachine, const std::string& pathMachine,
                                       bool verifyAnswer);

} // namespace Model
