// LogEnvironmentTest.cpp - log lines go to the file that VEMO_LOG_FILE
// names, unless SetLogFile names another. The test's registration sets the
// variable.
#include "Ops.h"
#include "VemoStandIn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "VemoTestSupport.h"

namespace {

// A file that cannot be opened gives an empty vector, so a log that was never written shows up as
// a plain mismatch in the comparison.
std::vector<std::string> LinesOf(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The casts pass bare numbers, which come back as "log level 4 event 5" in the expected lines,
// followed by the path, the 9 in brackets and "F". The signature "void F()" does not appear there.
void Log(const char* message) {
    Util::Ops::MessageFunctor log(Util::GetOps(), static_cast<Util::Ops::Level>(4),
                                  static_cast<Util::Ops::EventType>(5), "src\\karvel", 9, "F", "void F()");
    log("%s", message);
}

TEST(LogFileFromEnvironment, IsUsedUnlessSetLogFileNamesAnother) {
    Testing::StandInDefaults defaults;
    const char* variable = std::getenv("VEMO_LOG_FILE");
    ASSERT_NE(variable, nullptr) << "the test's registration must set VEMO_LOG_FILE";
    const std::string fromEnvironment = variable;
    const std::string chosen = fromEnvironment + ".chosen";
    // The comparisons below cover whole files, so lines left by an earlier run would make them
    // fail.
    std::remove(fromEnvironment.c_str());
    std::remove(chosen.c_str());

    Log("one");
    VemoStandIn::SetLogFile(chosen.c_str());
    Log("two");
    // Null withdraws the chosen file, so "three" must join "one" in the environment's file,
    // without wiping what is already there.
    VemoStandIn::SetLogFile(nullptr);
    Log("three");

    EXPECT_EQ(LinesOf(fromEnvironment),
              (std::vector<std::string>{"VemoUtilities: log level 4 event 5 src\\karvel(9) F: one",
                                        "VemoUtilities: log level 4 event 5 src\\karvel(9) F: three"}));
    EXPECT_EQ(LinesOf(chosen), std::vector<std::string>{"VemoUtilities: log level 4 event 5 src\\karvel(9) F: two"});
    std::remove(fromEnvironment.c_str());
    std::remove(chosen.c_str());
}

} // namespace
