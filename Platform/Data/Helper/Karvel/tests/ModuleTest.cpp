// ModuleTest.cpp - what Karvel.dll shows the loader: its exports.
#include "Karvel.h"
#include "ModuleExports.h"
#include "Win32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing::UnorderedElementsAre;
using testing::UnorderedElementsAreArray;

std::string Demangle(const std::string& name) {
    int result = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &result),
                                                     &std::free);
    return result == 0 ? std::string(text.get()) : name;
}

// Every ELF shared object carries the linker's _init and _fini; they are
// the loader's, not the library's.
bool IsLinkerSymbol(const std::string& name) {
    return name == "_init" || name == "_fini";
}

TEST(KarvelModule, ExportsExactlyTheTwoOperationsOfTheClass) {
    HMODULE module = GetModuleHandleA("Karvel.dll");
    ASSERT_NE(module, nullptr) << "the test program links Karvel.dll, so it must be loaded";

    std::vector<std::string> names;
    std::vector<std::string> exports;
    for (const std::string& name : Testing::ExportedNames(module))
        if (!IsLinkerSymbol(name)) {
            names.push_back(name);
            exports.push_back(Demangle(name));
        }

    const std::string string = "Util::TString<char, Util::TStringAllocator<char> >";
    EXPECT_THAT(exports, UnorderedElementsAre("Karvel::RenamePreSA10TransactionLog(char const*)",
                                              "Karvel::UnloadPreSA10Database(" + string + " const&, " + string + "&, " +
                                                  string + " const&, " + string + " const&)"));
    // The same members under the GCC names that the list of exports gives
    // them, from which the import library of aliases is made.
    EXPECT_THAT(names, UnorderedElementsAreArray(std::vector<std::string>{KARVEL_LISTED_EXPORTS}));
}

} // namespace
