// RegressionTest.cpp - runs one fuzz target, built without libFuzzer, over
// every file of its seed corpus and of its regressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace Fuzz {

namespace {

// A fault found by an input; the test that runs the input catches it.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The files of `folder`, in name order, so that every run takes them alike.
std::vector<std::filesystem::path> FilesOf(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Runs every file of `folder`; a fault fails the test with the file's name.
// Answers how many files ran; a folder that is not there throws.
std::size_t RunFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files = FilesOf(folder);
    for (const std::filesystem::path& file : files) {
        // Printed first, so that a crash's output tells which input it was.
        std::printf("input %s\n", file.string().c_str());
        std::fflush(stdout);
        std::vector<std::uint8_t> input = ReadFile(file);
        try {
            LLVMFuzzerTestOneInput(input.data(), input.size());
        } catch (const Failure& failure) {
            ADD_FAILURE() << file.string() << ": " << failure.what();
        }
    }
    return files.size();
}

TEST(FuzzRegressions, EverySeedPasses) {
    EXPECT_GT(RunFolder(FUZZ_CORPUS_FOLDER), 0u) << "no seed in " << FUZZ_CORPUS_FOLDER;
}

// A target that never failed has no regression yet; its folder is there all
// the same, and a missing one throws.
TEST(FuzzRegressions, EveryRegressionPasses) {
    RunFolder(FUZZ_REGRESSIONS_FOLDER);
}

} // namespace

void Fail(const std::string& what) {
    throw Failure(what);
}

} // namespace Fuzz
