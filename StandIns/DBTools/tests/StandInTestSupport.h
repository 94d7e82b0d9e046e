// StandInTestSupport.h - what the stand-in tests share: a module owner, the
// entry points of dbtool9a.dll, and a fixture that starts from a clean script.
#pragma once

#include "DBToolsScript.h"

#include <gtest/gtest.h>

#include <ostream>

namespace DBToolsScript {
// Failure messages name the entry point instead of showing its bytes.
inline std::ostream& operator<<(std::ostream& out, Entry entry) {
    return out << EntryName(entry);
}
} // namespace DBToolsScript

// Frees the module it loaded, on every path out of a test.
class LoadedModule {
public:
    explicit LoadedModule(const char* name) : m_module(LoadLibraryA(name)) {}
    ~LoadedModule() { Free(); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    HMODULE get() const { return m_module; }
    void Free() {
        if (m_module != nullptr)
            FreeLibrary(m_module);
        m_module = nullptr;
    }

private:
    HMODULE m_module;
};

// dbtool9a.dll loaded, with its entry points looked up as the library does.
struct UnloadTools {
    LoadedModule module{DB_UNLOAD_TOOLS_MODULE};
    DBToolsInitProc init = GetProcAddressAs<DBToolsInitProc>(module.get(), DB_TOOLS_INIT_EXPORT);
    DBUnloadProc unload = GetProcAddressAs<DBUnloadProc>(module.get(), DB_UNLOAD_EXPORT);
    DBToolsFiniProc fini = GetProcAddressAs<DBToolsFiniProc>(module.get(), DB_TOOLS_FINI_EXPORT);

    bool Resolved() const { return init != nullptr && unload != nullptr && fini != nullptr; }
};

// The script is process-wide: every test starts and ends with it reset.
class StandInTest : public testing::Test {
protected:
    void SetUp() override { DBToolsScript::Reset(); }
    void TearDown() override { DBToolsScript::Reset(); }
};
