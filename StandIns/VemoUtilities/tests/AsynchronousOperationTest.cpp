// AsynchronousOperationTest.cpp - the runner: results pass through, each
// command is destroyed exactly once, and Run's work is done on a thread of
// its own and seen by the caller afterwards.
#include "AsynchronousOperation.h"
#include "VemoStandIn.h"

#include <gtest/gtest.h>

#include <thread>

#include "VemoTestSupport.h"

namespace {

// Counts the functor copies made and destroyed: the runner's command holds
// one of them, so a command that is leaked or destroyed twice unbalances
// the counts.
struct Lifetimes {
    int made = 0;
    int destroyed = 0;
    int runs = 0;
    std::thread::id runThread;
};

class CountingFunctor {
public:
    CountingFunctor(Lifetimes* lifetimes, long result) : m_lifetimes(lifetimes), m_result(result) {
        ++m_lifetimes->made;
    }
    CountingFunctor(const CountingFunctor& other) : m_lifetimes(other.m_lifetimes), m_result(other.m_result) {
        ++m_lifetimes->made;
    }
    CountingFunctor& operator=(const CountingFunctor&) = delete;
    ~CountingFunctor() { ++m_lifetimes->destroyed; }

    long operator()() {
        ++m_lifetimes->runs;
        m_lifetimes->runThread = std::this_thread::get_id();
        return m_result;
    }

private:
    Lifetimes* m_lifetimes;
    long m_result;
};

class Runner : public testing::Test {
protected:
    Testing::StandInDefaults m_defaults;
    Util::AsynchronousOperation m_runner{100};
};

TEST_F(Runner, AnswersWhatRunReturnedAndDestroysTheCommandOnce) {
    for (long result : {0L, 1L, -8L, -11L, -14300L}) {
        SCOPED_TRACE(result);
        Lifetimes lifetimes;
        EXPECT_EQ(m_runner.Execute(CountingFunctor(&lifetimes, result), nullptr), result);
        EXPECT_EQ(lifetimes.runs, 1);
        EXPECT_EQ(lifetimes.made, lifetimes.destroyed) << "made " << lifetimes.made;
    }
}

TEST_F(Runner, RunsTheCommandOnAnotherThread) {
    Lifetimes lifetimes;
    m_runner.Execute(CountingFunctor(&lifetimes, 0), nullptr);
    ASSERT_EQ(lifetimes.runs, 1);
    EXPECT_NE(lifetimes.runThread, std::thread::id());
    EXPECT_NE(lifetimes.runThread, std::this_thread::get_id());
}

// Plain writes, no atomics: DoExecute's return must order them before the
// caller's reads.
TEST_F(Runner, WhatRunWroteIsVisibleAfterTheAnswer) {
    static int written[1000];
    auto fill = [] {
        for (int index = 0; index < 1000; ++index)
            written[index] = index * 3;
        return 7L;
    };
    EXPECT_EQ(m_runner.Execute(fill, nullptr), 7);
    for (int index = 0; index < 1000; ++index)
        ASSERT_EQ(written[index], index * 3) << "at " << index;
}

TEST_F(Runner, AnInjectedFailureIsAnsweredWithoutRunningButTheCommandIsStillDestroyed) {
    VemoStandIn::SetRunnerFailure(-5);
    Lifetimes lifetimes;
    EXPECT_EQ(m_runner.Execute(CountingFunctor(&lifetimes, 0), nullptr), -5);
    EXPECT_EQ(lifetimes.runs, 0);
    EXPECT_EQ(lifetimes.made, lifetimes.destroyed) << "made " << lifetimes.made;

    VemoStandIn::SetRunnerFailure(0);
    EXPECT_EQ(m_runner.Execute(CountingFunctor(&lifetimes, 3), nullptr), 3);
    EXPECT_EQ(lifetimes.runs, 1);
}

} // namespace
