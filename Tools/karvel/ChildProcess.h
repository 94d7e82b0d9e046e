// ChildProcess.h - another program run beside this one: an unload of the
// batch, each in a process of its own, since the library runs one unload
// at a time within a process.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace KarvelHost {

struct ChildEnd {
    // The exit status; 128 + the signal's number for a process that a
    // signal ended, as a shell tells it.
    int status = 0;
    std::string output; // all it wrote on standard output
    std::string errors; // and on standard error
};

// The most input a child takes: what a pipe holds at the least, one page.
// The input is written whole before the child reads it, and a write of no
// more never waits.
constexpr size_t kChildInputLimit = 4096;

// A running program whose standard input reads `input` and then its end,
// and whose two output streams are read into memory while it runs. It ends
// with this process, however this one ends, kill -9 included: a batch
// killed and started again must not find the unloads of the first still
// writing into the folders that it unloads into again.
//
// Start children from one thread that outlives them all (the batch's main
// thread): on Linux a child ends with the thread that started it.
class ChildProcess {
public:
    // Null, with `problem` set, when the program could not be started.
    static std::unique_ptr<ChildProcess> Start(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments, const std::string& input,
                                               std::string& problem);
    // Waits for the end, when Wait was not called.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until the program has ended and both its streams are read. Once.
    ChildEnd Wait();

    // Passes a Ctrl-C on to the program, when it may not have had it: on
    // Linux a SIGINT, which a process of the terminal's foreground gets
    // twice, harmlessly; on Windows nothing, since a console's Ctrl-C
    // reaches every program attached to it.
    void Interrupt();

    // What each platform's process is (BatchSystem_posix.cpp, _win.cpp).
    class Native {
    public:
        virtual ~Native() = default;
        virtual ChildEnd Wait() = 0;
        virtual void Interrupt() = 0;
    };

private:
    explicit ChildProcess(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
    std::unique_ptr<Native> m_native;
    bool m_waited = false;
};

// Starts the program, each platform its own way, with `input` no longer
// than kChildInputLimit (ChildProcess::Start has checked).
std::unique_ptr<ChildProcess::Native> StartNative(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  const std::string& input, std::string& problem);

} // namespace KarvelHost
