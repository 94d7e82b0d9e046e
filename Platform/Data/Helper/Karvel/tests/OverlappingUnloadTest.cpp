// OverlappingUnloadTest.cpp - unloads that a host starts on several threads
// at once: each call gets the tools' message of its own unload, in its status
// and in its log lines.
#include "UnloadTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Testing;

constexpr int kThreads = 2;
constexpr int kUnloadsPerThread = 100;

// Each call names a server of its own and no database file. The tools in
// engine mode then fail with a message that names that server, so every
// call's message differs from every other's.
std::string ServerOf(int thread, int call) {
    return "srv-" + std::to_string(thread) + "-" + std::to_string(call);
}

std::string ServerNotFound(const std::string& server) {
    return "Database server \"" + server +
           "\" not found: these tools start no server and reach none, and the connection string names no database "
           "file.";
}

// The first line in which two sorted lists differ, for the failure message.
std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    auto mismatch = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    std::string gotLine = mismatch.first != got.end() ? *mismatch.first : "<none>";
    std::string wantLine = mismatch.second != want.end() ? *mismatch.second : "<none>";
    return "got \"" + gotLine + "\" where \"" + wantLine + "\" was due";
}

TEST_F(UnloadTest, OverlappingUnloadsEachGetTheirOwnToolsMessage) {
    DBToolsScript::UseEngine();
    std::vector<std::vector<Outcome>> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &outcomes] {
            for (int call = 0; call < kUnloadsPerThread; ++call) {
                UnloadArguments arguments;
                arguments.connectionString = "UID=dba;ENG=" + ServerOf(t, call);
                outcomes[t].push_back(Unload(arguments));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    int wrong = 0;
    std::vector<std::string> wantLines;
    for (int t = 0; t < kThreads; ++t) {
        for (int call = 0; call < kUnloadsPerThread; ++call) {
            const std::string message = ServerNotFound(ServerOf(t, call));
            const Outcome& outcome = outcomes[t][call];
            if (outcome.code != -14301 || outcome.ExtendedError() != message) {
                if (wrong == 0)
                    ADD_FAILURE() << "thread " << t << ", call " << call << ": status " << outcome.code << " with \""
                                  << outcome.ExtendedError() << "\"";
                ++wrong;
            }
            wantLines.push_back("Sybase error during dbunload file update: " + message);
            wantLines.push_back("Error return value from DBUnload: 2");
            wantLines.push_back("Message from DBUnload: " + message);
        }
    }
    EXPECT_EQ(wrong, 0) << "statuses without their own call's message, of " << kThreads * kUnloadsPerThread;

    // The lines of different calls interleave; each call's must all be there.
    std::vector<std::string> gotLines = LogLines();
    std::sort(gotLines.begin(), gotLines.end());
    std::sort(wantLines.begin(), wantLines.end());
    EXPECT_EQ(gotLines.size(), wantLines.size());
    EXPECT_TRUE(gotLines == wantLines) << FirstDifference(gotLines, wantLines);
}

} // namespace
