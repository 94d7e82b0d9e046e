// DBToolsResults.h - what the tools' results other than EXIT_OKAY tell, as
// the tools of this tree answer them: the stand-in answers by these names,
// and the host program explains a result that comes without a message by
// its text.
#pragma once

// There is no 3: callers of the log rename take 3 for a success with a
// warning.
enum DBToolsResult : short {
    RESULT_BAD_RECORD = 1,
    RESULT_NO_CONNECTION = 2,
    RESULT_DATABASE_ERROR = 4,
    RESULT_UNSUPPORTED = 5,
    RESULT_WRITE_ERROR = 6,
    RESULT_NO_MEMORY = 7,
};

struct DBToolsResultMeaning {
    short result;
    const char* text;
};

constexpr DBToolsResultMeaning kDBToolsResultMeanings[] = {
    {RESULT_BAD_RECORD, "a record that the operation needs lacks a field or is of another version"},
    {RESULT_NO_CONNECTION, "the connection string names no database that can be reached"},
    {RESULT_DATABASE_ERROR, "the database is missing, not a database, damaged, locked by another writer, waiting "
                            "for a roll-back, or changed while it was read"},
    {RESULT_UNSUPPORTED, "the database holds what a reload script cannot recreate: a virtual table, or a row too "
                         "long for a statement"},
    {RESULT_WRITE_ERROR, "a file could not be written, another unload holds the folder, or the reload command "
                         "cannot name the reload script's path"},
    {RESULT_NO_MEMORY, "the tools ran out of memory"},
};

// The text of `result`; null for a result that the table does not hold.
inline const char* DBToolsResultText(long result) {
    for (const DBToolsResultMeaning& meaning : kDBToolsResultMeanings) {
        if (meaning.result == result)
            return meaning.text;
    }
    return nullptr;
}
