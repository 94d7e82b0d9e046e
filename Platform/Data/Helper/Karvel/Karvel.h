// Karvel.h - the public face of Karvel.dll: migration of data files whose
// database belongs to an engine generation older than SQL Anywhere 10.
//
// Both operations hand the work to the vendor's database tools: dbtool9.dll,
// which the host has loaded, and for the unload dbtool9a.dll, which the
// library loads by its full path from dbtool9.dll's own folder (never from
// the current directory) and frees before it returns. Every file that an
// operation leaves is the tools' doing; the library itself writes none.
// Diagnostics go through the maker's utility library, VemoUtilities.dll;
// where it writes them is its own affair.
//
// Threads. Either operation may be called from any thread, and from several
// at once, with the same strings too, or strings that share a block: the
// library reads the strings that the host passes and writes nothing into
// their blocks, not even their reference counts, which are plain counters;
// what it keeps of a string it copies into a block of its own. Each string
// must stay alive and unchanged until the call has returned; copies of it
// that the host makes or releases meanwhile are the host's own affair. The
// tools' message callback takes no context, so what they report during an
// unload is kept in one place for the whole process: unloads therefore run
// one at a time, and an unload that finds another one running waits until
// that one has returned (a refusal, below, never waits). A rename waits for
// nothing.
// Neither operation may be called from DllMain: the loader's lock is held
// there, and the unload loads a module and waits for a thread of its own,
// which both need that lock. Nor may an unload be started from code that runs
// during one, such as an observer of the utility library's diagnostics: it
// would wait for the unload it runs inside.
//
// Allocation failure. The strings are Util::TString, whose failed
// allocations throw nothing: an unload then is refused, a rename fails, each
// with its status below. A failed new of the library's own (the unload's
// message buffer and its worker command) leaves the call as std::bad_alloc,
// the one of Microsoft's runtime in that ABI, with no status: the tools'
// bracket is closed first if it was open, the worker never runs, and every
// string is released. The statuses are the utility library's, and making or
// copying one lets out what its new throws.
//
// Texts. Every text that crosses this header, paths and connection strings
// alike, is 8-bit text in the process's ANSI code page, as the database
// tools read it; the library converts none of them.
//
// Where this library departs from the one it replaces, on purpose; a host
// that relied on the earlier behaviour should read these:
//   - A rename whose DBToolsInit answers 3 is a failure (-6082 with
//     kRenameErrorAttribute 3), where the earlier library answered
//     success. The 3 that the rename itself answers means the log is as
//     the host wants it; from DBToolsInit it means the tools never opened,
//     so no rename took place, and a success would tell the host that the
//     log has its new name when it does not.
//   - dbtool9a.dll is loaded by its full path from dbtool9.dll's folder, not
//     by its bare name: a bare name is also looked for in the current
//     folder, where a stray dbtool9a.dll beside a data file would run inside
//     the host. A host that kept dbtool9a.dll elsewhere on the search path
//     must put it beside dbtool9.dll.
//   - An unload is refused, before any tools call and with its reason in
//     kUnloadErrorAttribute, when the reload folder is empty, when a
//     database path from another machine holds a ";" or an unpaired "(" or
//     ")", or when there is no memory to prepare it (the list is at
//     UnloadPreSA10Database). The earlier library handed such values to
//     the tools, which wrote the script to the root of the current drive,
//     or read a path cut short or merged with the keys after it.
//   - Unloads from several threads at once are allowed and run one at a
//     time (see Threads), where overlapping calls were the caller's fault.
//   - A null `databaseFile` fails the rename without a tools call.
#pragma once

// Valid C++14, the default of Microsoft's compiler. KarvelExport.h lies
// beside this file, and so does KarvelTexts.h: the names and texts that the
// operations below decide, each k... name here one of its KarvelTexts::k....
// The rest comes from the maker's SDK of the utility library, whose include
// folder the host has on its include path (Karvel's package names it): the
// declarations of Util::Status and of Util::TString with
// Util::TStringAllocator. They are taken from <Status.h> and
// <TString.h>. A host whose SDK gives them other file names defines
// KARVEL_UTIL_STATUS_HEADER and KARVEL_UTIL_STRING_HEADER to those names,
// before this header or on the compiler's command line
// (/DKARVEL_UTIL_STRING_HEADER=<VemoString.h>). The string template is
// named with both its arguments, so the SDK need give it no defaults.
#include "KarvelExport.h"
#include "KarvelTexts.h"

#ifndef KARVEL_UTIL_STATUS_HEADER
#  define KARVEL_UTIL_STATUS_HEADER <Status.h>
#endif
#ifndef KARVEL_UTIL_STRING_HEADER
#  define KARVEL_UTIL_STRING_HEADER <TString.h>
#endif
#include KARVEL_UTIL_STATUS_HEADER
#include KARVEL_UTIL_STRING_HEADER

// A named group of static operations; no object of it is ever made. Only the
// two public operations are exported, each marked on its own, so that the
// module exports exactly these two names.
class Karvel {
public:
    Karvel() = delete;

    // Has the database tools give the database in `databaseFile` a
    // transaction log named after the file, as kLogNameSuffix tells
    // ("C:\data\books.db" gives "books.db.TLG"; a path without a backslash
    // is taken whole). The path reaches the tools as it is.
    //
    // Where the tools keep the new name, and every file they write or change
    // for it, is theirs.
    //
    // Every status passes through the utility library's LocalOps::ReportStatus.
    //   0, "", no attribute: DBToolsInit answered 0, and DBRenameLog 0 or 3
    //     (3: the log is left as the host wants it).
    //   -6082, "The operation to rename the tlg file failed.", with
    //     - no attribute when `databaseFile` is null (no tools call), or when
    //       there was no memory for the new name (DBToolsInit and DBToolsFini
    //       only);
    //     - the number attribute kRenameErrorAttribute with DBToolsInit's
    //       answer when it was not 0 (no other tools call), or with
    //       DBRenameLog's when it was neither 0 nor 3.
    // Diagnostics: each call that reaches the tools makes the assertion
    // "DBTools init error: N", which holds when N is 0, and what the utility
    // library answers to it changes nothing; a failure with an attribute logs
    // kRenameFailureLine. The tools' messages during the rename are dropped.
    KARVEL_API static Util::Status RenamePreSA10TransactionLog(const char* databaseFile);

    // Unloads the database into a reload script and its data files. The
    // tools' DBUnload runs on a worker thread of the utility library's runner
    // while the call waits.
    //   reloadDirectory   the reload script's folder: the tools are told to
    //                     write reloadDirectory + kReloadScriptName (a
    //                     folder that ends in a backslash gives two
    //                     backslashes). Not empty.
    //   unloadDirectory   the folder of the data files, passed as it is and
    //                     never changed.
    //   connectionString  the values of UID, PWD, DBF, CommLinks, ServerName,
    //                     ENG and DBN are read from it and the tools get
    //                     "UID=;PWD=;DBF=;ENG=;DBN=" with them when ENG has a
    //                     value, else "UID=;PWD=;DBF=;CommLinks=;ServerName=;DBN=";
    //                     no other parameter. A key counts at the start or
    //                     after a space, ";" or "'", in any letter case, when
    //                     "=" follows it; the first such occurrence wins. Its
    //                     value runs to the next ";" (to the first ";" after a
    //                     "(...)" group that starts before it), else to a "'"
    //                     or the end. A "(" before that ";" with no ")"
    //                     after it is reported through the utility library's
    //                     Verify ("parenOffset >= 0"): answered false, the
    //                     value is read as empty; true, it ends at that ";".
    //   databasePath      the database file's path. When it lies on another
    //                     machine than this one, as the utility library's
    //                     addresses say, it replaces the DBF value, which that
    //                     machine would read otherwise; else it is not used.
    //
    // The tools write the files: the reload script, and the data files in
    // `unloadDirectory` that the script reads. How they write them, and
    // whether they make a folder that is missing, is theirs to say.
    //
    // Returns:
    //   0, "", no attribute: DBUnload answered 0. So it is too when
    //     dbtool9.dll's DBToolsInit failed and Verify ("ret == EXIT_OKAY")
    //     answered to go on.
    //   -14301, "An error occurred while updating the file to this version.
    //     Please contact Halvane Technical Support for further assistance.",
    //     with
    //     - the text attribute kUnloadErrorAttribute with the reason when
    //       the library refuses the unload, before any tools call; each
    //       refusal also logs kUnloadRefusedLine with its reason, and the
    //       first that applies is given:
    //         "The reload directory is empty: the reload script would be
    //         written to the root of the current drive."
    //         "The database path holds a ";" and cannot be passed to the
    //         database tools." (a path from another machine)
    //         "The database path holds a "(" or ")" without its pair and
    //         cannot be passed to the database tools." (a path from another
    //         machine; pairs may nest)
    //         "There was not enough memory to prepare the unload."
    //     - no attribute when dbtool9.dll's DBToolsInit failed and Verify
    //       answered to give up (no other tools call);
    //     - kUnloadErrorAttribute with the tools' last message, "" when
    //       they sent none, when dbtool9a.dll is missing or lacks an entry
    //       point, when its DBToolsInit or DBUnload answered other than 0, or
    //       when the runner could not run the worker.
    // Of each tools message the first 1023 characters are kept, and then the
    // PWD value that the tools got is masked where they show it:
    //   - as a value, after "PWD=" in any letter case (not the tail of a
    //     longer word), whole or cut short by the cut or by a "..." in the
    //     message;
    //   - for a password of 4 characters or more, also as itself, where no
    //     letter, digit, "_" or non-ASCII byte beside it makes it part of a
    //     longer word; and a piece of it that stands so at a cut.
    // A whole password becomes "****", a piece as many "*" as it had
    // characters; a mask that lengthens a message past 1023 characters loses
    // its end. A shorter password is not masked in other words, "sql" in
    // "reload.sql": masking every such piece of text would garble the
    // message, and a password that short is guessed anyway. A message in
    // which the value would show again, made up from the mask's asterisks,
    // is kept as "****" alone. So no status, diagnostic or log line shows
    // the value, unless it is asterisks only.
    // Diagnostics, log lines: kToolsMessageLine for each message of the
    // tools, and kUnloadResultLine and kUnloadMessageLine when the tools
    // failed. The first of those two is the one place that tells the tools'
    // result; KarvelTexts::ReadUnloadResult reads it.
    KARVEL_API static Util::Status
    UnloadPreSA10Database(const Util::TString<char, Util::TStringAllocator<char>>& reloadDirectory,
                          Util::TString<char, Util::TStringAllocator<char>>& unloadDirectory,
                          const Util::TString<char, Util::TStringAllocator<char>>& connectionString,
                          const Util::TString<char, Util::TStringAllocator<char>>& databasePath);

private:
    // The library's own steps of the unload, in karvel.cpp: the lookup of
    // one parameter of a connection string, and the making of the
    // connection string that the tools get, which looks up seven.
    static Util::TString<char, Util::TStringAllocator<char>>
    KarvelGetConnectionStringParameterValue(const Util::TString<char, Util::TStringAllocator<char>>& connectionString,
                                            const Util::TString<char, Util::TStringAllocator<char>>& key);
    enum class UnloadConnectionOutcome;
    static UnloadConnectionOutcome
    BuildUnloadConnectionString(const Util::TString<char, Util::TStringAllocator<char>>& connectionString,
                                const Util::TString<char, Util::TStringAllocator<char>>& databasePath,
                                Util::TString<char, Util::TStringAllocator<char>>& result,
                                Util::TString<char, Util::TStringAllocator<char>>& password);
};
