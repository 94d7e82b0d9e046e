// ScopedLibraryTest.cpp - the owner of a loaded module: what it loads, finds
// and frees, seen through the loader.
#include "ScopedLibrary.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Checks that one ScopedLibrary stands for one reference to a loaded module, through loading,
// moving, resetting and releasing. The tests load a small probe module and ask the loader, through
// ProbeLoaded, whether it is still there, so a missed or doubled free shows as a wrong answer.
// Each test that loads the probe must leave it unloaded, or a later check for its absence fails.
constexpr char kProbeModule[] = "Win32Probe.dll";
typedef int(WINAPI* ProbeProc)(int);

// The query takes no reference that outlasts it, so asking does not change how many frees the
// module needs.
bool ProbeLoaded() {
    return GetModuleHandleA(kProbeModule) != nullptr;
}

TEST(ScopedLibrary, LoadsFindsAFunctionAndFreesWhenItGoes) {
    ASSERT_FALSE(ProbeLoaded()) << "loaded before the test loaded it";
    {
        ScopedLibrary probe(kProbeModule);
        ASSERT_TRUE(probe.is_valid());
        EXPECT_EQ(probe.get(), GetModuleHandleA(kProbeModule));

        // The decorated name works on both platforms: off Windows, the lookup strips it to
        // "Probe".
        ProbeProc function = probe.GetFunction<ProbeProc>("_Probe@4");
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function(20), 41);
        EXPECT_EQ(probe.GetFunction<ProbeProc>("_Missing@4"), nullptr);
    }
    EXPECT_FALSE(ProbeLoaded()) << "still loaded after its owner went";
}

TEST(ScopedLibrary, OwnsNothingWhenTheModuleIsMissingOrNoneWasGiven) {
    ScopedLibrary missing("NoSuchModule.dll");
    EXPECT_FALSE(missing.is_valid());
    EXPECT_EQ(missing.get(), nullptr);
    EXPECT_EQ(missing.GetFunction<ProbeProc>("_Probe@4"), nullptr);

    ScopedLibrary empty;
    EXPECT_FALSE(empty.is_valid());
    // Not the main program's export of that name, where Windows would look.
    EXPECT_EQ(empty.GetFunction<ProbeProc>("main"), nullptr);
}

TEST(ScopedLibrary, MovingHandsTheModuleOnAndTheMovedFromFreesNothing) {
    ScopedLibrary target;
    {
        ScopedLibrary first(kProbeModule);
        ASSERT_TRUE(first.is_valid());
        // The raw handle is kept for comparison, since `first` answers null once it is moved from.
        HMODULE module = first.get();
        {
            ScopedLibrary second(std::move(first));
            EXPECT_FALSE(first.is_valid());
            EXPECT_EQ(second.get(), module);
            target = std::move(second);
            EXPECT_FALSE(second.is_valid());
            EXPECT_EQ(target.get(), module);
        }
        // `second` and then `first` are gone, owning nothing: one load, one
        // owner left.
    }
    EXPECT_TRUE(ProbeLoaded()) << "a moved-from owner freed the module";
    EXPECT_EQ(target.GetFunction<ProbeProc>("_Probe@4")(1), 3);
    // The empty temporary hands over null, so the assignment just frees the module that `target`
    // owned.
    target = ScopedLibrary();
    EXPECT_FALSE(ProbeLoaded()) << "an owner that took another's kept the module it had";
}

TEST(ScopedLibrary, AMoveIntoAnOwnerFreesWhatItOwned) {
    // Loading twice gives the same handle with two references, so it takes two frees to unload the
    // module.
    ScopedLibrary first(kProbeModule);
    ScopedLibrary second(kProbeModule);
    ASSERT_TRUE(first.is_valid());
    ASSERT_EQ(second.get(), first.get());

    // Two references: the move frees first's own, and second's goes over.
    first = std::move(second);
    EXPECT_TRUE(ProbeLoaded());
    first.reset();
    EXPECT_FALSE(ProbeLoaded()) << "the reference that the move replaced was never freed";
}

TEST(ScopedLibrary, ReleaseGivesTheModuleUpWithoutFreeingIt) {
    HMODULE module = nullptr;
    {
        ScopedLibrary probe(kProbeModule);
        module = probe.release();
        EXPECT_FALSE(probe.is_valid());
    }
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleA(kProbeModule), module) << "freed by an owner that gave it up";
    // After release the reference belongs to the test, which must free it itself.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(ProbeLoaded());
}

} // namespace
