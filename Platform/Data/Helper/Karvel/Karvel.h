// Karvel.h - the public face of Karvel.dll: migration of data files whose
// database belongs to an engine generation older than SQL Anywhere 10.
#pragma once

#include "Status.h"
#include "TString.h"

#if defined(_WIN32)
#  if defined(KARVEL_BUILD)
#    define KARVEL_API __declspec(dllexport)
#  else
#    define KARVEL_API __declspec(dllimport)
#  endif
#else
#  define KARVEL_API __attribute__((visibility("default")))
#endif

// A named group of static operations; no object of it is ever made. Only the
// two public operations are exported, each marked on its own, so that the
// module exports exactly these two names.
class Karvel {
public:
    Karvel() = delete;

    // Has the database tools give the database in `databaseFile` a
    // transaction log named after the file, with the suffix ".TLG".
    KARVEL_API static Util::Status RenamePreSA10TransactionLog(const char* databaseFile);

    // Unloads the database into the reload script reload.sql in `reloadDirectory`.
    KARVEL_API static Util::Status UnloadPreSA10Database(const Util::TString<>& reloadDirectory,
                                                         Util::TString<>& unloadDirectory,
                                                         const Util::TString<>& connectionString,
                                                         const Util::TString<>& databasePath);

private:
    static Util::TString<> KarvelGetConnectionStringParameterValue(const Util::TString<>& connectionString,
                                                                    const Util::TString<>& key);
};
