// TerminalTest_posix.cpp - a line read from a terminal with its echo off, on
// a pseudo-terminal that plays the operator's: what is typed is not shown,
// the line ends at Enter, and the echo is back afterwards, or as soon as a
// signal comes that ends the program.
#include "Terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

// Bounded, so that what never comes fails the test instead of hanging it.
template <typename Condition>
bool WaitFor(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

class UnechoedLineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&m_operator, &m_program, nullptr, nullptr, nullptr), 0);
        m_input.reset(fdopen(m_program, "r"));
        ASSERT_NE(m_input, nullptr);
        m_prompt.reset(std::tmpfile());
        ASSERT_NE(m_prompt, nullptr);
    }
    void TearDown() override {
        m_input.reset();
        close(m_operator);
    }

    bool Echoes() {
        termios settings{};
        EXPECT_EQ(tcgetattr(m_program, &settings), 0);
        return (settings.c_lflag & ECHO) != 0;
    }

    // Types `keys` once the echo is off, as an operator types after the
    // prompt: input typed before it would be dropped with the echo change.
    // A read that never turns the echo off gets the keys all the same.
    std::thread TypeOnceQuiet(std::string keys) {
        return std::thread([this, keys] {
            EXPECT_TRUE(WaitFor([this] { return !Echoes(); })) << "the echo never went off";
            Type(keys);
        });
    }

    void Type(const std::string& keys) {
        EXPECT_EQ(write(m_operator, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // What the terminal showed the operator so far.
    std::string Shown() {
        std::string shown;
        pollfd ready{m_operator, POLLIN, 0};
        char buffer[256];
        while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
            ssize_t count = read(m_operator, buffer, sizeof buffer);
            if (count <= 0)
                break;
            shown.append(buffer, static_cast<size_t>(count));
        }
        return shown;
    }

    std::string PromptWritten() { return WrittenTo(m_prompt.get()); }

    static std::string WrittenTo(std::FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        for (int character; (character = std::fgetc(file)) != EOF;)
            text.push_back(static_cast<char>(character));
        return text;
    }

    int m_operator = -1;
    int m_program = -1;
    std::unique_ptr<std::FILE, FileCloser> m_input;
    std::unique_ptr<std::FILE, FileCloser> m_prompt;
};

TEST_F(UnechoedLineTest, WhatIsTypedIsNotShownAndOneEnterEndsTheLine) {
    ASSERT_TRUE(Echoes());
    std::thread typing = TypeOnceQuiet("UID=dba;PWD=secret\nnext line\n");
    std::string line;
    std::string error;
    bool read = KarvelHost::ReadUnechoedLine(m_input.get(), m_prompt.get(), "Password: ", line, error);
    typing.join();

    EXPECT_TRUE(read) << error;
    EXPECT_EQ(line, "UID=dba;PWD=secret");
    EXPECT_EQ(PromptWritten(), "Password: \n");
    std::string shown = Shown();
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    EXPECT_TRUE(Echoes()) << "the echo is still off";
}

// The prompt reaches its stream only once the echo is off: an operator who
// types as soon as it shows, as a paste does, sees nothing of what is typed.
TEST_F(UnechoedLineTest, ThePromptShowsOnlyOnceTheEchoIsOff) {
    struct PromptWatch {
        int terminal;
        bool written = false;
        bool echoing = false;
    } watch{m_program};
    cookie_io_functions_t functions{};
    functions.write = [](void* cookie, const char*, size_t size) -> ssize_t {
        PromptWatch& watch = *static_cast<PromptWatch*>(cookie);
        if (!watch.written) {
            termios settings{};
            tcgetattr(watch.terminal, &settings);
            watch.echoing = (settings.c_lflag & ECHO) != 0;
            watch.written = true;
        }
        return static_cast<ssize_t>(size);
    };
    std::unique_ptr<std::FILE, FileCloser> prompt(fopencookie(&watch, "w", functions));
    ASSERT_NE(prompt, nullptr);
    std::thread typing = TypeOnceQuiet("UID=dba;PWD=secret\n");
    std::string line;
    std::string error;
    bool read = KarvelHost::ReadUnechoedLine(m_input.get(), prompt.get(), "Password: ", line, error);
    typing.join();

    EXPECT_TRUE(read) << error;
    ASSERT_TRUE(watch.written) << "no prompt was written";
    EXPECT_FALSE(watch.echoing) << "the prompt showed while the terminal still echoed";
}

TEST_F(UnechoedLineTest, AnEndWithoutEnterGivesWhatWasTyped) {
    // Ctrl-D on an empty line: the terminal's end of input.
    std::thread typing = TypeOnceQuiet("\x04");
    std::string line = "left over";
    std::string error;
    bool read = KarvelHost::ReadUnechoedLine(m_input.get(), m_prompt.get(), "Password: ", line, error);
    typing.join();

    EXPECT_TRUE(read) << error;
    EXPECT_EQ(line, "");
    EXPECT_EQ(PromptWritten(), "Password: \n");
    EXPECT_TRUE(Echoes());
}

TEST_F(UnechoedLineTest, AStreamThatIsNoTerminalIsRefused) {
    std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    std::string line;
    std::string error;
    EXPECT_FALSE(KarvelHost::ReadUnechoedLine(file.get(), m_prompt.get(), "Password: ", line, error));
    EXPECT_NE(error.find("echo"), std::string::npos) << error;
}

// Set by the handler that SIGINT had before the line was read.
volatile sig_atomic_t g_handledBefore = 0;
void HandleBefore(int) {
    g_handledBefore = 1;
}

// A SIGINT while the line is typed: the echo goes back and the prompt's line
// is ended before what handled the signal before runs, which may end the
// program from a thread of its own (the program's Ctrl-C watch does), so the
// read goes on meanwhile instead of failing. An ignored SIGINT ends nothing
// and changes nothing. The signal goes to the reading thread itself.
TEST_F(UnechoedLineTest, ASigintPutsTheEchoBackAndEndsThePromptsLineUnlessIgnored) {
    struct Case {
        const char* what;
        void (*before)(int);
        bool echoAfterSignal;
        const char* prompt;
    };
    const Case cases[] = {
        {"handled", HandleBefore, true, "Password: \n\n"},
        {"ignored", SIG_IGN, false, "Password: \n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        g_handledBefore = 0;
        struct sigaction before {};
        before.sa_handler = test.before;
        sigemptyset(&before.sa_mask);
        struct sigaction original {};
        ASSERT_EQ(sigaction(SIGINT, &before, &original), 0);
        std::unique_ptr<std::FILE, FileCloser> prompt(std::tmpfile());
        ASSERT_NE(prompt, nullptr);

        const pthread_t reader = pthread_self();
        std::thread interrupting([&] {
            EXPECT_TRUE(WaitFor([this] { return !Echoes(); })) << "the echo never went off";
            EXPECT_EQ(pthread_kill(reader, SIGINT), 0);
            if (test.echoAfterSignal) {
                EXPECT_TRUE(WaitFor([] { return g_handledBefore != 0; })) << "the earlier handler never ran";
                EXPECT_TRUE(Echoes()) << "the echo is still off after the signal";
            } else {
                EXPECT_FALSE(Echoes()) << "an ignored signal turned the echo on";
            }
            Type("typed on\n");
        });
        std::string line;
        std::string error;
        bool read = KarvelHost::ReadUnechoedLine(m_input.get(), prompt.get(), "Password: ", line, error);
        interrupting.join();
        sigaction(SIGINT, &original, nullptr);

        EXPECT_TRUE(read) << error;
        EXPECT_EQ(line, "typed on");
        EXPECT_EQ(WrittenTo(prompt.get()), test.prompt);
        EXPECT_EQ(Shown().find("typed on") != std::string::npos, test.echoAfterSignal);
        EXPECT_TRUE(Echoes());
    }
}

} // namespace
