// UnloadTestSupport.h - what the unload tests share: the expected texts, a
// fixture that starts every test from clean stand-ins and runs unloads
// through the test wing's harness, and readers of the diagnostics.
#pragma once

#include "DBToolsScript.h"
#include "ToolsCallLog.h"
#include "Karvel.h"
#include "UnloadHarness.h"
#include "VemoStandIn.h"
#include "VemoTestSupport.h"
#include "AllocationFailureSweep.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace DBToolsScript {
// Failure messages name the entry point instead of showing its number.
inline void PrintTo(Entry entry, std::ostream* out) {
    *out << EntryName(entry);
}
} // namespace DBToolsScript

namespace Testing {

using DBToolsScript::Entry;
using VemoStandIn::DiagnosticKind;

constexpr char kSourceFile[] = "src\\karvel";
constexpr char kUnloadFunction[] = "Karvel::UnloadPreSA10Database";
constexpr char kUnloadSignature[] = "class Util::Status __cdecl Karvel::UnloadPreSA10Database("
                                    "const class Util::TString<char,class Util::TStringAllocator<char> > &,"
                                    "class Util::TString<char,class Util::TStringAllocator<char> > &,"
                                    "const class Util::TString<char,class Util::TStringAllocator<char> > &,"
                                    "const class Util::TString<char,class Util::TStringAllocator<char> > &)";
constexpr char kLookupFunction[] = "Karvel::KarvelGetConnectionStringParameterValue";
constexpr char kLookupSignature[] = "class Util::TString<char,class Util::TStringAllocator<char> > __cdecl "
                                    "Karvel::KarvelGetConnectionStringParameterValue("
                                    "const class Util::TString<char,class Util::TStringAllocator<char> > &,"
                                    "const class Util::TString<char,class Util::TStringAllocator<char> > &)";
constexpr char kCallBackFunction[] = "ErrorCallBack";
constexpr char kCallBackSignature[] = "short __stdcall ErrorCallBack(char *)";

constexpr char kSupportMessage[] = "An error occurred while updating the file to this version. "
                                   "Please contact Halvane Technical Support for further assistance.";
constexpr char kExtendedError[] = "KarvelExtendedErrorString";
// The reasons of the library's own refusals, each the extended error of its
// status and the tail of its one log line.
constexpr char kOutOfMemory[] = "There was not enough memory to prepare the unload.";
constexpr char kPathWithSemicolon[] = "The database path holds a \";\" and cannot be passed to the database tools.";
constexpr char kPathWithUnpairedParenthesis[] =
    "The database path holds a \"(\" or \")\" without its pair and cannot be passed to the database tools.";
constexpr char kEmptyReloadDirectory[] =
    "The reload directory is empty: the reload script would be written to the root of the current drive.";
constexpr char kRefusalLine[] = "Unload refused: ";

// The address that both machine lookups answer unless a test makes them differ.
constexpr char kThisMachine[] = "10.0.0.1";
constexpr char kOtherMachine[] = "10.0.0.2";

using UnloadArguments = Arguments;

// Expects the unload's failure status: -14301, the support message and the
// one text attribute "KarvelExtendedErrorString" with `extendedError`.
void ExpectUnloadFailure(const Outcome& outcome, const std::string& extendedError);

// The unload connection string that DBUnload got; "<no DBUnload>" without one.
std::string UnloadConnectionString(const Outcome& outcome);

// What an unload gave in the one round of a sweep in which nothing failed.
struct SweptUnload {
    Outcome outcome;
    long failedRounds = 0;
};

class UnloadTest : public testing::Test {
protected:
    // What lives as long as the process is made before blocks are counted.
    static void SetUpTestSuite();

    void SetUp() override;
    void TearDown() override;

    // Runs one unload with strings made here and released before it returns.
    Outcome Unload(const UnloadArguments& arguments = UnloadArguments());

    // Runs one unload with each of its allocations failing in turn, the
    // tools scripted anew by `script` each round. A failure must refuse the
    // unload before the tools are reached, with the out-of-memory text and
    // its log line alone, unless it lost nothing that the tools get: then the
    // round must end as the one without a failure.
    SweptUnload UnloadFailingEachAllocation(const UnloadArguments& arguments, const std::function<void()>& script);

    // Expects the library's own refusal for `reason`: the unload's failure
    // status with it, no tools call, no tools module loaded, and one
    // diagnostic, its log line.
    static void ExpectRefusal(const Outcome& outcome, const std::string& reason);

    // What the recorder holds since it was last cleared: the diagnostics of
    // one kind, and the messages of the logged lines, in their order.
    std::vector<Testing::RecordedDiagnostic> Diagnostics(DiagnosticKind kind) const;
    std::vector<std::string> LogLines() const;

    Testing::StandInDefaults m_defaults;
    Testing::LiveBlocks m_liveBlocks;
    Testing::DiagnosticRecorder m_diagnostics;
};

} // namespace Testing
