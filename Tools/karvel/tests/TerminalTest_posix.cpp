// TerminalTest_posix.cpp - a line read from a terminal with its echo off, on
// a pseudo-terminal that plays the operator's: what is typed is not shown,
// the line ends at Enter, and the echo is back afterwards.
#include "Terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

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
    std::thread TypeOnceQuiet(std::string keys) {
        return std::thread([this, keys] {
            // Bounded, so that a read that never turns the echo off fails
            // the test instead of hanging: the keys come all the same.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (Echoes() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_FALSE(Echoes()) << "the echo never went off";
            EXPECT_EQ(write(m_operator, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        });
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

    std::string PromptWritten() {
        std::fflush(m_prompt.get());
        std::rewind(m_prompt.get());
        std::string text;
        for (int character; (character = std::fgetc(m_prompt.get())) != EOF;)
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

} // namespace
