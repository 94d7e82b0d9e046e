// EngineDatabaseTest.cpp - the engine's connection to the old database: how
// it waits for a writer that holds the file.
#include "EngineDatabase.h"
#include "EnginePaths.h"
#include "ScratchFolder.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace {

// A writer that holds the file keeps a new reader out; the reader tries
// again, a millisecond apart, as many times as its wait has milliseconds,
// however long each sleep takes, and gets in once the writer lets go.
// SQLite's own wait gives up after some twenty tries in its second, and a
// writer that commits back to back then keeps an unload out.
TEST(EngineDatabaseTest, AReaderHeldOffByAWriterTriesAgainUntilTheWriterLetsGo) {
    const Testing::ScratchFolder folder("engine-database");
    const std::string database = (folder.Path() / "source.db").string();
    sqlite3* opened = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &opened), SQLITE_OK);
    const std::string native = DBToolsEngine::NativePath(database.c_str());
    const DBToolsEngine::Connection writer(opened);
    ASSERT_EQ(sqlite3_exec(writer.get(), "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer.get());

    // Far more tries than SQLite's own wait makes, and far fewer than the
    // reader's.
    constexpr long long kTriesBeforeTheWriterLetsGo = 200;
    const long long waitsBefore = DBToolsEngine::LockWaits();
    std::atomic<bool> finished{false};
    int read = SQLITE_ERROR;
    std::thread reader([&] {
        DBToolsEngine::Connection db;
        read = DBToolsEngine::OpenReadOnly(native, 1000, db);
        if (read == SQLITE_OK)
            read = sqlite3_exec(db.get(), "SELECT count(*) FROM t", nullptr, nullptr, nullptr);
        finished = true;
    });
    // The reader ends either way: it gets in, or its tries run out.
    while (!finished && DBToolsEngine::LockWaits() - waitsBefore < kTriesBeforeTheWriterLetsGo)
        std::this_thread::yield();
    const bool outBeforeTheWriterLetGo = finished;
    EXPECT_EQ(sqlite3_exec(writer.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    reader.join();

    EXPECT_FALSE(outBeforeTheWriterLetGo) << "the reader stopped after " << DBToolsEngine::LockWaits() - waitsBefore
                                          << " tries, with " << sqlite3_errstr(read);
    EXPECT_EQ(read, SQLITE_OK) << sqlite3_errstr(read);
}

} // namespace
