// UnloadUntilKilled.cpp - an unload by the stand-in tools' engine that ends
// its process at once, as kill -9 would, at a chosen step.
//
//   unload_until_killed DATABASE RELOAD_FILE UNLOAD_DIRECTORY STEP
//
// The process ends just before the engine takes step STEP on the disk, with
// no destructor run and no file closed by the program. STEP 0 lets the unload
// run to its end and prints each step it took, one "N action path" per line.
// The exit status is the unload's result.
//
// How the process ends is each platform's own (UnloadUntilKilled_win.cpp,
// UnloadUntilKilled_posix.cpp).
#include "DBTools.h"
#include "DBToolsScript.h"
#include "EndAtOnce.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long g_stopAt = 0;

bool Observe(long step, const char* action, const char* path, void*) {
    if (step == g_stopAt)
        EndAtOnce();
    if (g_stopAt == 0)
        std::printf("%ld %s %s\n", step, action, path);
    return true;
}

short WINAPI ShowMessage(char* message) {
    std::fprintf(stderr, "%s\n", message);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: unload_until_killed DATABASE RELOAD_FILE UNLOAD_DIRECTORY STEP\n");
        return 2;
    }
    g_stopAt = std::strtol(argv[4], nullptr, 10);
    const std::string connection = std::string("UID=dba;PWD=sql;DBF=") + argv[1];

    DBToolsScript::UseEngine();
    DBToolsScript::SetEngineStepObserver(&Observe, nullptr);
    DBUnloadInfo info{};
    info.version = DB_TOOLS_VERSION_NUMBER;
    info.connectionString = connection.c_str();
    info.unloadDirectory = argv[3];
    info.reloadFileName = argv[2];
    info.messageRoutine = &ShowMessage;
    return DBToolsScript::AnswerUnload(&info);
}
