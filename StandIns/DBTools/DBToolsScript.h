// DBToolsScript.h - the script, the engine and the call log behind the
// stand-in database tools, dbtool9.dll and dbtool9a.dll.
//
// The stand-ins keep no state of their own: every answer they give comes from
// here and every call they get is logged here, so a test can script and read
// dbtool9a.dll without loading it, and can see whether its caller left it
// unloaded. All of it is process-wide and safe to use from any thread; the
// unload runs on a worker thread of the runner.
//
// Two modes. In engine mode, the start unless the environment scripts the
// tools, the tools do their work on real SQLite databases: DBUnload writes a
// reload script and its data files, DBRenameLog checks the database and keeps
// the log's name. In script mode every entry point answers what was scripted
// and does nothing else. Scripting anything, and Reset, choose script mode.
// The environment may script the tools too (ScriptFromEnvironment); a script
// there that cannot be read makes every entry point fail instead.
//
// The functions cross module boundaries, so they take and give only plain
// values. Texts handed out stay valid until the next Reset.
#pragma once

#include "DBTools.h"
#include "DBToolsScriptExport.h"

namespace DBToolsScript {

// The six entry points of the two modules.
enum class Entry : int {
    None = 0,       // no call: what GetCall answers for an index out of range
    Init = 1,       // dbtool9.dll, ordinal 139: DBToolsInit
    Fini = 2,       // dbtool9.dll, ordinal 140: DBToolsFini
    RenameLog = 3,  // dbtool9.dll, ordinal 103: DBRenameLog
    UnloadInit = 4, // dbtool9a.dll "_DBToolsInit@4"
    Unload = 5,     // dbtool9a.dll "_DBUnload@4"
    UnloadFini = 6, // dbtool9a.dll "_DBToolsFini@4"
};

// The largest record an entry point takes: the unload record.
constexpr int kMaxRecordSize = static_cast<int>(sizeof(DBUnloadInfo));

// One call as it reached a stand-in, copied when it arrived.
struct Call {
    Entry entry;
    const void* record; // the address the caller passed
    int recordSize;     // bytes copied: 4, 122 or 42; 0 for a null record
    unsigned char recordBytes[kMaxRecordSize];
    short result; // what the stand-in answered
};

// What every entry point answers while the environment's script is refused:
// a failure, clear of the engine's results and of 3, which callers of the
// log rename take for a success.
constexpr short kScriptRefusedResult = 100;

// ---- Scripting and reading, for tests and programs that use the stand-ins --

// Scripts the tools as the environment does when the process first reaches
// them, from the values of DBTOOLS_RESULTS and DBTOOLS_UNLOAD_MESSAGES; null
// stands for a variable that is not set. Either one set chooses script mode,
// neither the engine. The call log stays as it is.
//   results:        "Name=number,...", Name one of Init, Fini, RenameLog,
//                   UnloadInit, Unload, UnloadFini, each at most once, the
//                   number a C integer from -32768 to 65535 (0xFFFF is -1)
//   unloadMessages: "first|second|...", the messages of AddUnloadMessage
// A value that cannot be read in full (empty, a name or number misspelt, a
// name twice) scripts nothing: from then until Reset, or until this reads a
// script, every entry point answers kScriptRefusedResult and sends the
// reason, which names the variable, its value and what is wrong, through the
// record's callback (messageRoutine, or errorRoutine of DBToolsInit and
// DBToolsFini) when it has one; the first such call also writes it to
// standard error.
DBTOOLS_SCRIPT_API void ScriptFromEnvironment(const char* results, const char* unloadMessages);

// Script mode with a clean script, whichever mode came before: every result
// 0, no unload messages, an empty call log, load and unload counts 0, no write limit, no step
// observer, and no refused script; the environment is not read again. Texts
// handed out before are gone.
DBTOOLS_SCRIPT_API void Reset();

// Engine mode from now on; the call log and the script stay as they are.
DBTOOLS_SCRIPT_API void UseEngine();
DBTOOLS_SCRIPT_API bool UsesEngine();

// Makes the engine's file writes fail as on a full disk once `bytes` more
// bytes are written; a negative value lifts the limit.
DBTOOLS_SCRIPT_API void SetEngineWriteLimit(long long bytes);

// Makes the engine refuse a row whose INSERT would be longer than `bytes`,
// as one longer than SQLite reads in a statement is; a negative value
// restores SQLite's limit.
DBTOOLS_SCRIPT_API void SetEngineStatementLimit(long long bytes);

// Makes the engine's INSERTs hold at most `rows` rows and `bytes` bytes each
// (a longer row still goes alone); values that are not positive restore the
// engine's own caps.
DBTOOLS_SCRIPT_API void SetEngineInsertCaps(long long rows, long long bytes);

// Makes the engine give its files their final names as on a file system
// whose rename cannot refuse to replace a name; false restores the rename.
DBTOOLS_SCRIPT_API void SetEngineRenameCannotRefuse(bool cannot);

// Makes the engine's reading of databases fail as out of memory once it
// holds `bytes` more than it does now; a negative value lifts the limit.
DBTOOLS_SCRIPT_API void SetEngineMemoryLimit(long long bytes);

// Called before each step of the engine on the disk: "create", "write",
// "sync", "rename" or "remove", with the path it concerns; answering false
// makes the step fail as a system refusing it would. Null for none. The
// steps are numbered from 1 from now on, and the observer may start an
// unload of its own.
using EngineStepObserver = bool (*)(long step, const char* action, const char* path, void* context);
DBTOOLS_SCRIPT_API void SetEngineStepObserver(EngineStepObserver observer, void* context);
// How many steps the engine took since the observer was last set.
DBTOOLS_SCRIPT_API long CountEngineSteps();

// The 16-bit result that `entry` answers from now on, on every call.
DBTOOLS_SCRIPT_API void SetResult(Entry entry, short result);
DBTOOLS_SCRIPT_API short GetResult(Entry entry);

// Appends a message that every DBUnload sends through its record's
// messageRoutine, in the order added, before it answers. A null message is
// sent as a null pointer. The text is copied.
DBTOOLS_SCRIPT_API void AddUnloadMessage(const char* message);

// The call log, oldest first.
DBTOOLS_SCRIPT_API int GetCallCount();
// How many calls `entry` has had.
DBTOOLS_SCRIPT_API int CountCalls(Entry entry);
DBTOOLS_SCRIPT_API Call GetCall(int index);
// The copy of the text that the record's pointer at `offset` led to when the
// call arrived: offsets 2, 6, 10 and 14 of the unload record, 2, 6 and 10 of
// the log-rename record. Null when that pointer was null, and for an offset
// or index that has no text; "" is an empty text.
DBTOOLS_SCRIPT_API const char* GetCallText(int index, int offset);

// How often dbtool9a.dll was loaded into the process and unloaded again.
// Loading a module that is loaded already only counts a reference; neither
// count moves.
DBTOOLS_SCRIPT_API long GetUnloadModuleLoads();
DBTOOLS_SCRIPT_API long GetUnloadModuleUnloads();

// The entry point's name and module, for reports: "DBToolsInit (dbtool9.dll)".
DBTOOLS_SCRIPT_API const char* EntryName(Entry entry);

// ---- What the stand-in modules call -----------------------------------------

// Each logs the call and answers: the engine's result in engine mode, else
// the scripted one, or kScriptRefusedResult and the reason while the
// environment's script is refused. AnswerUnload sends the scripted messages
// after the call is logged and before it answers, with no lock held, so the
// callback may use this interface; the engine sends its own.
DBTOOLS_SCRIPT_API short AnswerToolsCall(Entry entry, const DBToolsInfo* info);
DBTOOLS_SCRIPT_API short AnswerRenameLog(const DBLogRenameInfo* info);
DBTOOLS_SCRIPT_API short AnswerUnload(const DBUnloadInfo* info);

// dbtool9a.dll reports its own load and unload.
DBTOOLS_SCRIPT_API void NoteUnloadModuleLoaded();
DBTOOLS_SCRIPT_API void NoteUnloadModuleUnloaded();

} // namespace DBToolsScript
