// StandInsSmoke.cpp - drives the stand-in tools the way the library does:
// a bracket on dbtool9 with a log rename and, nested in it, an unload through
// dbtool9a loaded at run time. Prints what the stand-ins saw; answers 0 when
// every step behaved, 1 otherwise.
#include "DBTools.h"
#include "DBToolsScript.h"
#include "Ops.h"
#include "ScopedLibrary.h"
#include "Status.h"

#include <cstdio>
#include <iterator>

namespace {

using DBToolsScript::Entry;

int g_failures = 0;
int g_messagesReceived = 0;

// A failed check is counted and printed but does not stop the run, so one run can report several
// failures. The count decides the status in `ReportOutcome` and the exit code of `main`.
void Check(bool condition, const char* what) {
    if (condition)
        return;
    ++g_failures;
    std::printf("FAILED: %s\n", what);
}

// Shared by the rename and the unload, so `g_messagesReceived` counts the messages of both. A null
// message is printed as "(null)", since passing null to `%s` is undefined.
short WINAPI PrintMessageCallBack(char* message) {
    ++g_messagesReceived;
    std::printf("    message from the tools: %s\n", message != nullptr ? message : "(null)");
    return 0;
}

// Runs the inner bracket on the caller's `toolsInfo`, which `RunTools` has already passed to
// `DBToolsInit`. Without the module or its entry points it returns early, and the calls it did not
// make then show up as failures in `CheckCallLog` too.
void RunUnload(DBToolsInfo* toolsInfo) {
    // The braces zero the whole record, so every field not set below is zero or null.
    DBUnloadInfo unloadInfo{};
    unloadInfo.version = DB_TOOLS_VERSION_NUMBER;
    unloadInfo.connectionString = "UID=dba;PWD=sql;DBF=C:\\data\\books.db";
    unloadInfo.unloadDirectory = "C:\\unload";
    unloadInfo.reloadFileName = "C:\\reload\\reload.sql";
    unloadInfo.messageRoutine = PrintMessageCallBack;
    unloadInfo.flags36 = 0x84;
    unloadInfo.flags78 = 0x0004;

    // Freed on every way out of the unload.
    ScopedLibrary module(DB_UNLOAD_TOOLS_MODULE);
    Check(module.is_valid(), "LoadLibraryA(\"dbtool9a.dll\")");
    if (!module.is_valid())
        return;
    DBUnloadToolsEntryPoints tools = DBUnloadToolsEntryPoints::Resolve(module);
    Check(tools.AllFound(), "the three entry points of dbtool9a.dll");
    if (!tools.AllFound())
        return;

    Check(tools.dbToolsInit(toolsInfo) == EXIT_OKAY, "DBToolsInit of dbtool9a.dll");
    Check(tools.dbUnload(&unloadInfo) == EXIT_OKAY, "DBUnload");
    // Must run before `module` goes out of scope, as the function it calls lives in that library.
    tools.dbToolsFini(toolsInfo);
}

// The outer bracket: the rename and the whole unload run between `DBToolsInit` and `DBToolsFini`.
// `CheckCallLog` expects exactly this order, so a call added or moved here needs the same change
// there.
void RunTools() {
    DBToolsInfo toolsInfo{};
    Check(DBToolsInit(&toolsInfo) == EXIT_OKAY, "DBToolsInit of dbtool9.dll");

    DBLogRenameInfo renameInfo{};
    renameInfo.version = DB_TOOLS_VERSION_NUMBER;
    renameInfo.databaseFile = "C:\\data\\books.db";
    renameInfo.logName = "books.db.TLG";
    renameInfo.messageRoutine = PrintMessageCallBack;
    renameInfo.flags18 = 0x10;
    Check(DBRenameLog(&renameInfo) == EXIT_OKAY, "DBRenameLog");

    RunUnload(&toolsInfo);
    DBToolsFini(&toolsInfo);
}

void PrintCallLog() {
    // The byte offsets in a logged record at which a text is looked for; an offset that answers
    // null prints nothing.
    const int textOffsets[] = {2, 6, 10, 14};
    std::printf("The stand-ins saw %d calls:\n", DBToolsScript::GetCallCount());
    for (int i = 0; i < DBToolsScript::GetCallCount(); ++i) {
        DBToolsScript::Call call = DBToolsScript::GetCall(i);
        std::printf("  %d. %s: %d-byte record, answered %d\n", i + 1, DBToolsScript::EntryName(call.entry),
                    call.recordSize, call.result);
        for (int offset : textOffsets) {
            const char* text = DBToolsScript::GetCallText(i, offset);
            if (text != nullptr)
                std::printf("       text at offset %d: \"%s\"\n", offset, text);
        }
    }
    std::printf("dbtool9a.dll was loaded %ld and unloaded %ld times.\n", DBToolsScript::GetUnloadModuleLoads(),
                DBToolsScript::GetUnloadModuleUnloads());
}

void CheckCallLog() {
    // The unload's three calls stand between the rename and the outer `Fini`, which shows that its
    // bracket was nested in the other.
    const Entry expected[] = {Entry::Init,   Entry::RenameLog,  Entry::UnloadInit,
                              Entry::Unload, Entry::UnloadFini, Entry::Fini};
    const int expectedCount = static_cast<int>(std::size(expected));
    Check(DBToolsScript::GetCallCount() == expectedCount, "six calls logged");
    // A mismatch is reported under the name of the entry expected at that place, not of the one
    // found.
    for (int i = 0; i < expectedCount; ++i)
        Check(DBToolsScript::GetCall(i).entry == expected[i], DBToolsScript::EntryName(expected[i]));
    // The two are the messages that `main` scripts for the unload. A message sent during the
    // rename would raise the count and fail this check.
    Check(g_messagesReceived == 2, "both scripted messages reached the callback");
    // Holds only after `RunUnload` has returned, since its `ScopedLibrary` frees the module on
    // leaving that function.
    Check(DBToolsScript::GetUnloadModuleLoads() == 1 && DBToolsScript::GetUnloadModuleUnloads() == 1,
          "dbtool9a.dll loaded once and unloaded once");
    Check(GetModuleHandleA(DB_UNLOAD_TOOLS_MODULE) == nullptr, "dbtool9a.dll no longer loaded");
}

// The outcome as the library reports it: a status, and a log line through
// the utility library.
void ReportOutcome() {
    // Reads the failure count, so it has to come after the last check: a `Check` made later would
    // change the exit code but not this status.
    Util::Status status =
        g_failures == 0 ? Util::Status::GetSucceeded() : Util::Status(-1, "The stand-in tools misbehaved.");
    std::printf("Status: code %ld, message \"%s\"\n", status.GetCode(), status.GetMessageText());
    Util::Ops::MessageFunctor log(Util::GetOps(), Util::Ops::Level(4), Util::Ops::EventType(5), "smoke", __LINE__,
                                  "main", "int main()");
    log("stand-in tools: %d calls, %d failed checks", DBToolsScript::GetCallCount(), g_failures);
}

} // namespace

int main() {
    // The script is reset and its messages are added before `RunTools`, as the unload there has to
    // find them. Adding or removing a message changes the count that `CheckCallLog` expects.
    DBToolsScript::Reset();
    DBToolsScript::AddUnloadMessage("Unloading table \"books\"");
    DBToolsScript::AddUnloadMessage("Unload complete");

    RunTools();
    PrintCallLog();
    CheckCallLog();
    ReportOutcome();
    return g_failures == 0 ? 0 : 1;
}
