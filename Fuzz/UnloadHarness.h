// UnloadHarness.h - one call of Karvel::UnloadPreSA10Database on the
// stand-in tools, and what came of it: the status, the diagnostics and the
// connection string that DBUnload got.
#pragma once

#include <string>
#include <vector>

#include "RecordedDiagnostic.h"

namespace UnloadHarness {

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

struct Attribute {
    std::string name;
    std::string value; // a number attribute as its decimal text
};

struct Run {
    long code = 0;
    std::string message;
    std::vector<Attribute> attributes;
    // How many calls the tools got, and whether DBUnload was one of them.
    int toolsCalls = 0;
    bool unloadReached = false;
    // The connection string that DBUnload got; "" without a DBUnload.
    std::string connection;
    std::vector<VemoStandIn::RecordedDiagnostic> diagnostics;
};

// Runs one unload with the stand-in tools in script mode: DBUnload as the
// settings say, every other answer 0.
// Fails the input (Fuzz::Fail) when the call leaves a string block alive or
// misuses the allocator.
Run Unload(const std::string& connectionString, const std::string& databasePath, const Settings& settings);

} // namespace UnloadHarness
