// FuzzUnload.h - the fuzz targets' unload: the test wing's harness on the
// stand-in tools in script mode, steered as the input says, with a fault of
// the harness's findings failing the input.
#pragma once

#include <string>
#include <vector>

#include "UnloadHarness.h"

namespace FuzzUnload {

struct Settings {
    // What Ops::Verify answers for a failed check.
    bool verifyAnswer = false;
    // The address texts that the utility library gives this machine and the
    // machine that holds the database path.
    std::string thisMachine = "10.0.0.1";
    std::string pathMachine = "10.0.0.1";
    // The allocation of the call that fails (1: the first); 0 for none.
    long failAllocation = 0;
    // What the tools' DBUnload sends through its callback, in order, before
    // it answers `unloadResult`.
    std::vector<std::string> unloadMessages;
    short unloadResult = 0;
};

// Runs one unload with the stand-in tools in script mode: DBUnload as the
// settings say, every other answer 0.
// Fails the input (Fuzz::Fail) when the arguments cannot be made, when
// DBUnload got no connection string, or when the call leaves a string block
// alive or misuses the allocator.
Testing::Outcome Unload(const std::string& connectionString, const std::string& databasePath, const Settings& settings);

} // namespace FuzzUnload
