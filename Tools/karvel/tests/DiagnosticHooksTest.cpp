// DiagnosticHooksTest.cpp - the diagnostic hooks found at run time: in the
// utility library, and not in a module that lacks them.
#include "DiagnosticHooks.h"
#include "KarvelModules.h"
#include "ModuleHolding.h"
#include "ModuleLookup.h"
#include "ScopedLibrary.h"
#include "Status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A module of the build with one export, _Probe@4, and no hooks.
constexpr char kProbeModule[] = "Win32Probe.dll";
// WINAPI and the @4 in the export's name go together: a stdcall function whose arguments take 4
// bytes, here one int. Change the type and the name as a pair.
typedef int(WINAPI* ProbeProc)(int);

// The address of the probe's one export; null when it is not loaded.
const void* ProbeExportAddress(const ScopedLibrary& probe) {
    return reinterpret_cast<const void*>(probe.GetFunction<ProbeProc>("_Probe@4"));
}

// The address has to lie in the utility library itself. A jump stub in the test program would
// belong to the program's own module, and the comparison with VemoUtilities.dll would fail.
const void* UtilityLibraryAddress() {
    return reinterpret_cast<const void*>(&Util::Status::GetSucceeded);
}

TEST(ModuleLookup, FindsTheModuleThatHoldsAnAddress) {
    ScopedLibrary probe(kProbeModule);
    ASSERT_NE(probe.get(), nullptr);
    ASSERT_NE(ProbeExportAddress(probe), nullptr);
    // GetModuleHandleA finds only a module that is already loaded and adds no reference, so this
    // handle is not to be freed.
    HMODULE utilities = GetModuleHandleA("VemoUtilities.dll");
    ASSERT_NE(utilities, nullptr);
    // Stack memory belongs to no loaded module, so the lookup must answer null for it.
    int onTheStack = 0;

    struct Case {
        const char* what;
        const void* address;
        HMODULE module;
    } cases[] = {
        {"the probe's export", ProbeExportAddress(probe), probe.get()},
        {"a function of the utility library", UtilityLibraryAddress(), utilities},
        {"a variable on the stack", &onTheStack, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Testing::ModuleHolding(c.address), c.module);
    }
}

TEST(ModuleLookup, TakesTheFirstNameTheModuleExports) {
    ScopedLibrary probe(kProbeModule);
    ASSERT_NE(probe.get(), nullptr);

    // A name the module lacks is passed over, so _Missing@4 followed by _Probe@4 still finds the
    // probe. With no match, or an empty list, the result is null.
    struct Case {
        std::vector<const char*> names;
        bool found;
    } cases[] = {
        {{"_Probe@4"}, true},
        {{"_Missing@4", "_Probe@4"}, true},
        {{"_Missing@4", "_Other@8"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.names));
        auto probeProc = KarvelHost::FirstExportAs<ProbeProc>(probe.get(), c.names);
        ASSERT_EQ(probeProc != nullptr, c.found);
        if (probeProc) {
            // The call shows that the pointer is the probe's function and not merely non-null: 20
            // must give 41.
            EXPECT_EQ(probeProc(20), 41);
        }
    }
}

TEST(DiagnosticHooks, AreTheStandInsOwnInTheUtilityLibrary) {
    KarvelHost::DiagnosticHooks hooks =
        KarvelHost::FindDiagnosticHooks(Testing::ModuleHolding(UtilityLibraryAddress()));
    // The hooks looked up at run time must be the very functions this program links to, so the
    // addresses are compared, not just checked for null.
    EXPECT_EQ(hooks.add, &VemoStandIn::AddDiagnosticObserver);
    EXPECT_EQ(hooks.remove, &VemoStandIn::RemoveDiagnosticObserver);
}

TEST(DiagnosticHooks, AreNoneWhereTheModuleLacksThem) {
    ScopedLibrary probe(kProbeModule);
    ASSERT_NE(ProbeExportAddress(probe), nullptr);
    int onTheStack = 0;

    struct Case {
        const char* what;
        const void* address;
    } cases[] = {
        {"a module without the hooks", ProbeExportAddress(probe)},
        {"no module", &onTheStack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the stack address the module is null, so FindDiagnosticHooks must accept that too
        // and answer with both hooks null.
        KarvelHost::DiagnosticHooks hooks = KarvelHost::FindDiagnosticHooks(Testing::ModuleHolding(c.address));
        EXPECT_EQ(hooks.add, nullptr);
        EXPECT_EQ(hooks.remove, nullptr);
    }
}

// ---- Karvel.dll and its modules ---------------------------------------------------

// The test program lies beside the build's modules, as karvel does. The
// tools find no database there, and the library's status says so: read out
// whole through the bridge.
TEST(KarvelModules, LoadsTheLibraryAndReadsOutTheStatusOfACall) {
    KarvelHost::KarvelModules modules;
    std::string problem;
    ASSERT_TRUE(modules.Load(problem)) << problem;
    EXPECT_EQ(problem, "");
    EXPECT_EQ(modules.Utilities(), Testing::ModuleHolding(UtilityLibraryAddress()));
    KarvelHost::CallStatus status = modules.RenameLog("C:\\nowhere\\books.db");
    // returned tells that a status came back, not that the call succeeded: here it is true beside
    // the failure code -6082.
    EXPECT_TRUE(status.returned);
    EXPECT_EQ(status.code, -6082);
    EXPECT_EQ(status.message, "The operation to rename the tlg file failed.");
    ASSERT_EQ(status.attributes.size(), 1u);
    EXPECT_EQ(status.attributes[0].name, "DMExtendedError");
    // isText tells which field holds the value: this attribute is the number 4, and its text stays
    // empty.
    EXPECT_FALSE(status.attributes[0].isText);
    EXPECT_EQ(status.attributes[0].number, 4);
    EXPECT_EQ(status.attributes[0].text, "");
}

TEST(KarvelModules, AModuleNotFoundIsNamedWithTheProgramsFolder) {
    constexpr char kMissing[] = "KarvelNoSuchModule.dll";
    ASSERT_FALSE(ScopedLibrary(kMissing).is_valid());
    std::string problem = KarvelHost::LoadFailure(kMissing);

    char program[4096];
    // The length leaves out the terminating null, so the string holds just the path. Cutting it at
    // the last separator turns C:\build\test.exe into C:\build.
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string folder(program, length);
    folder = folder.substr(0, folder.find_last_of("\\/"));
    EXPECT_NE(problem.find("not found"), std::string::npos) << problem;
    EXPECT_NE(problem.find("KarvelNoSuchModule"), std::string::npos) << problem;
    EXPECT_NE(problem.find(folder), std::string::npos) << problem;
}

} // namespace
