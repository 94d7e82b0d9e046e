// StandInTestSupport.h - what the stand-in tests share: dbtool9a.dll loaded
// with its entry points, and a fixture that starts from a clean script.
#pragma once

#include "DBTools.h"
#include "DBToolsScript.h"
#include "ScopedLibrary.h"

#include <gtest/gtest.h>

#include <ostream>

namespace DBToolsScript {
// Failure messages name the entry point instead of showing its bytes.
inline std::ostream& operator<<(std::ostream& out, Entry entry) {
    return out << EntryName(entry);
}
} // namespace DBToolsScript

// dbtool9a.dll loaded, with its entry points looked up as the library does.
struct UnloadTools {
    ScopedLibrary module{DB_UNLOAD_TOOLS_MODULE};
    DBUnloadToolsEntryPoints entryPoints = DBUnloadToolsEntryPoints::Resolve(module);
};

// The script is process-wide: every test starts and ends with it reset.
class StandInTest : public testing::Test {
protected:
    void SetUp() override { DBToolsScript::Reset(); }
    void TearDown() override { DBToolsScript::Reset(); }
};
