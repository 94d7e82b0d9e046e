// DiagnosticHooksTest.cpp - the diagnostic hooks found at run time: in the
// utility library, and not in a module that lacks them.
#include "DiagnosticHooks.h"
#include "ModuleLookup.h"
#include "Status.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A module of the build with one export, _Probe@4, and no hooks.
constexpr char kProbeModule[] = "Win32Probe.dll";
typedef int(WINAPI* ProbeProc)(int);

// The probe, loaded while it lives.
class LoadedProbe {
public:
    LoadedProbe() : m_module(LoadLibraryA(kProbeModule)) {}
    ~LoadedProbe() {
        if (m_module != nullptr)
            FreeLibrary(m_module);
    }
    LoadedProbe(const LoadedProbe&) = delete;
    LoadedProbe& operator=(const LoadedProbe&) = delete;

    HMODULE Module() const { return m_module; }
    const void* ExportAddress() const {
        return reinterpret_cast<const void*>(GetProcAddress(m_module, "_Probe@4"));
    }

private:
    HMODULE m_module;
};

const void* UtilityLibraryAddress() {
    return reinterpret_cast<const void*>(&Util::Status::GetSucceeded);
}

TEST(ModuleLookup, FindsTheModuleThatHoldsAnAddress) {
    LoadedProbe probe;
    ASSERT_NE(probe.Module(), nullptr);
    ASSERT_NE(probe.ExportAddress(), nullptr);
    HMODULE utilities = GetModuleHandleA("VemoUtilities.dll");
    ASSERT_NE(utilities, nullptr);
    int onTheStack = 0;

    struct Case {
        const char* what;
        const void* address;
        HMODULE module;
    } cases[] = {
        {"the probe's export", probe.ExportAddress(), probe.Module()},
        {"a function of the utility library", UtilityLibraryAddress(), utilities},
        {"a variable on the stack", &onTheStack, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KarvelHost::ModuleHolding(c.address), c.module);
    }
}

TEST(ModuleLookup, TakesTheFirstNameTheModuleExports) {
    LoadedProbe probe;
    ASSERT_NE(probe.Module(), nullptr);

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
        auto probeProc = KarvelHost::FirstExportAs<ProbeProc>(probe.Module(), c.names);
        ASSERT_EQ(probeProc != nullptr, c.found);
        if (probeProc) {
            EXPECT_EQ(probeProc(20), 41);
        }
    }
}

TEST(DiagnosticHooks, AreTheStandInsOwnInTheUtilityLibrary) {
    KarvelHost::DiagnosticHooks hooks = KarvelHost::FindDiagnosticHooks(UtilityLibraryAddress());
    EXPECT_EQ(hooks.add, &VemoStandIn::AddDiagnosticObserver);
    EXPECT_EQ(hooks.remove, &VemoStandIn::RemoveDiagnosticObserver);
}

TEST(DiagnosticHooks, AreNoneWhereTheModuleLacksThem) {
    LoadedProbe probe;
    ASSERT_NE(probe.ExportAddress(), nullptr);
    int onTheStack = 0;

    struct Case {
        const char* what;
        const void* address;
    } cases[] = {
        {"a module without the hooks", probe.ExportAddress()},
        {"no module", &onTheStack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KarvelHost::DiagnosticHooks hooks = KarvelHost::FindDiagnosticHooks(c.address);
        EXPECT_EQ(hooks.add, nullptr);
        EXPECT_EQ(hooks.remove, nullptr);
    }
}

} // namespace
