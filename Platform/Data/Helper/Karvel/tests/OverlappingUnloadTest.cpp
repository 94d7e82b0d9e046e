// OverlappingUnloadTest.cpp - unloads that a host starts on several threads
// at once: each call gets the tools' message of its own unload, in its status
// and in its log lines, and calls given the very same strings leave their
// blocks as they found them.
#include "UnloadTestSupport.h"

#include "DBTools.h"
#include "ReadOnlyPage.h"
#include "StringBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The host's four strings in one sealed page: blocks as the host's module
// lays them out, each with one sharer, that no module may write once made.
class SealedHostStrings {
public:
    explicit SealedHostStrings(const UnloadArguments& arguments) {
        const std::string* texts[] = {&arguments.reloadDirectory, &arguments.unloadDirectory,
                                      &arguments.connectionString, &arguments.databasePath};
        std::size_t offset = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint32_t size = static_cast<std::uint32_t>(StringBlock::kOverhead + texts[i]->size() + 1);
            m_data[i] = StringBlock::LayOutBlock(m_page.Start() + offset, *texts[i], size, /*refCount=*/1, 0x01);
            // Each block starts on a four-byte boundary, as an allocator's do.
            offset += (size + 3) & ~3u;
        }
        m_sealed = m_page.Seal();
    }

    bool Sealed() const { return m_sealed; }

    // The strings as the host holds them: their data pointers, which no
    // destructor here releases, since the page is no allocator's.
    Util::TString<>& At(int index) { return *reinterpret_cast<Util::TString<>*>(&m_data[index]); }

private:
    ReadOnlyPage m_page;
    char* m_data[4] = {};
    bool m_sealed = false;
};
static_assert(sizeof(Util::TString<>) == sizeof(char*), "a string object is its data pointer");

// A block's count is a plain counter, so two calls that shared the host's
// blocks at once could lose a count between them, and the block would be
// freed under a sharer or never. The library must keep copies of its own,
// and write nothing into the host's blocks: a write into the sealed page
// ends the program. The database path lies on another machine, so that its
// own text is what the tools get for DBF.
TEST_F(UnloadTest, OverlappingUnloadsOfTheSameStringsWriteNothingIntoTheirBlocks) {
    UnloadArguments arguments;
    arguments.databasePath = "\\\\server\\share\\books.db";
    SealedHostStrings strings(arguments);
    ASSERT_TRUE(strings.Sealed()) << "the page could not be sealed";
    VemoStandIn::SetPathMachineIPAddress(kOtherMachine);

    std::vector<long> codes[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&strings, &codes, t] {
            for (int call = 0; call < kUnloadsPerThread; ++call) {
                Util::Status status =
                    Karvel::UnloadPreSA10Database(strings.At(0), strings.At(1), strings.At(2), strings.At(3));
                codes[t].push_back(status.GetCode());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(std::count(codes[t].begin(), codes[t].end(), 0), kUnloadsPerThread) << "thread " << t;
    // Every unload still got the host's texts.
    const std::string connection = "UID=dba;PWD=sql;DBF=" + arguments.databasePath + ";ENG=books;DBN=books";
    ASSERT_EQ(DBToolsScript::CountCalls(Entry::Unload), kThreads * kUnloadsPerThread);
    for (int i = 0; i < DBToolsScript::GetCallCount(); ++i) {
        if (DBToolsScript::GetCall(i).entry != Entry::Unload)
            continue;
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_STREQ(DBToolsScript::GetCallText(i, offsetof(DBUnloadInfo, connectionString)), connection.c_str());
        EXPECT_STREQ(DBToolsScript::GetCallText(i, offsetof(DBUnloadInfo, reloadFileName)), "C:\\out\\reload.sql");
        EXPECT_STREQ(DBToolsScript::GetCallText(i, offsetof(DBUnloadInfo, unloadDirectory)), "C:\\unload");
    }
}

} // namespace
