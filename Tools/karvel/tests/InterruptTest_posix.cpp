// InterruptTest_posix.cpp - SIGINT reaches the watch's own thread while it
// lives, and does what it did before once it is gone.
#include "Interrupt.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

namespace {

TEST(InterruptWatch, CallsItsHandlerOnAThreadOfItsOwn) {
    std::promise<std::thread::id> called;
    std::future<std::thread::id> handler = called.get_future();
    {
        KarvelHost::InterruptWatch watch([&called] { called.set_value(std::this_thread::get_id()); });
        ASSERT_EQ(std::raise(SIGINT), 0);
        // Waits as long as it takes: the handler's thread must run.
        std::thread::id thread = handler.get();
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST(InterruptWatch, PutsBackWhatSigintDidBefore) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction original {};
    ASSERT_EQ(sigaction(SIGINT, &ignore, &original), 0);
    {
        KarvelHost::InterruptWatch watch([] {});
        struct sigaction during {};
        sigaction(SIGINT, nullptr, &during);
        EXPECT_NE(during.sa_handler, SIG_IGN);
    }
    struct sigaction after {};
    sigaction(SIGINT, &original, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

} // namespace
