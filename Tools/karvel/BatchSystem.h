// BatchSystem.h - what the batch asks of the system: one name for a folder
// however it is spelt, the journal's file, the program's own path, and the
// unloads as processes of their own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace KarvelHost {

// A key that two spellings of one folder share: its absolute, normal path,
// through the links of the part that is there; on Windows in one letter
// case, as its file systems take names.
std::string FolderKey(const std::filesystem::path& folder);

// The journal, open for appending by one batch at a time. Each Append
// reaches the disk (fsync, FlushFileBuffers) before it returns, so that
// whatever ends the process afterwards, the line is there whole.
class JournalFile {
public:
    // Opens or makes the file and takes it for this process alone: a second
    // batch on the same journal is refused (`problem` says so) while the
    // first runs, and the lock goes with the process however it ends.
    // `text` gets what the file held. A last line without its line break,
    // which a kill in the middle of a write leaves, is cut off the file and
    // left out of `text`.
    static std::unique_ptr<JournalFile> Open(const std::filesystem::path& path, std::string& text,
                                             std::string& problem);
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Writes `line` and a line break, and waits for them to reach the disk;
    // false, with `problem` set, when they could not be written.
    bool Append(const std::string& line, std::string& problem);

private:
    class Native;
    explicit JournalFile(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

// The file of the program that runs, to start it again for each unload.
std::filesystem::path OwnProgramPath();

// ---- Child processes ---------------------------------------------------------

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
                                                  const std::vector<std::string>& arguments, const std::string& input,
                                                  std::string& problem);

} // namespace KarvelHost
