// BatchSystem_posix.cpp - what the batch asks of the system on POSIX systems:
// its files and its child processes (BatchSystem.h).
#include "BatchSystem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace KarvelHost {

std::string FolderKey(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path key = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
    if (error)
        key = std::filesystem::absolute(folder, error).lexically_normal();
    std::string text = key.generic_string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

namespace {

bool SyncFolderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool synced = fsync(descriptor) == 0;
    close(descriptor);
    return synced;
}

} // namespace

class JournalFile::Native {
public:
    explicit Native(int descriptor) : m_descriptor(descriptor) {}
    ~Native() { close(m_descriptor); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
    int Descriptor() const { return m_descriptor; }

private:
    const int m_descriptor;
};

JournalFile::JournalFile(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
JournalFile::~JournalFile() = default;

std::unique_ptr<JournalFile> JournalFile::Open(const std::filesystem::path& path, std::string& text,
                                               std::string& problem) {
    // Close-on-exec: an unload started later must not hold the lock, nor
    // keep the file open past the batch.
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        problem = "cannot open the journal " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    auto native = std::make_unique<Native>(descriptor);
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        problem = errno == EWOULDBLOCK ? "the journal " + path.string() + " is in use by another batch"
                                       : "cannot lock the journal " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    text.clear();
    char buffer[65536];
    for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            problem = "cannot read the journal " + path.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    if (whole != text.size()) {
        text.resize(whole);
        if (ftruncate(descriptor, static_cast<off_t>(whole)) != 0 || fsync(descriptor) != 0) {
            problem = "cannot cut the torn last line off the journal " + path.string() + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    if (lseek(descriptor, 0, SEEK_END) < 0) {
        problem = "cannot seek in the journal " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // Its records are synced as they are written, but a journal made just
    // now also needs its name in the folder to last through a power cut.
    if (!SyncFolderOf(path)) {
        problem = "cannot sync the folder of the journal " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<JournalFile>(new JournalFile(std::move(native)));
}

bool JournalFile::Append(const std::string& line, std::string& problem) {
    std::string whole = line + "\n";
    const char* at = whole.data();
    size_t left = whole.size();
    while (left > 0) {
        ssize_t count = write(m_native->Descriptor(), at, left);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            problem = std::string("cannot write the journal: ") + std::strerror(errno);
            return false;
        }
        at += count;
        left -= static_cast<size_t>(count);
    }
    if (fsync(m_native->Descriptor()) != 0) {
        problem = std::string("cannot sync the journal: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::filesystem::path OwnProgramPath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

// ---- Child processes ---------------------------------------------------------

namespace {

// Both ends close on exec: another child started meanwhile must not hold a
// pipe open, which would keep its reader from ever seeing the end.
bool MakePipe(int ends[2]) {
    return pipe2(ends, O_CLOEXEC) == 0;
}

void CloseIfOpen(int& descriptor) {
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

std::string ReadToEnd(int descriptor) {
    std::string text;
    char buffer[65536];
    for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        text.append(buffer, static_cast<size_t>(count));
    }
    close(descriptor);
    return text;
}

class ProcessOfChild : public ChildProcess::Native {
public:
    ProcessOfChild(pid_t pid, int output, int errors)
        : m_pid(pid), m_output([this, output] { m_outputText = ReadToEnd(output); }),
          m_errors([this, errors] { m_errorsText = ReadToEnd(errors); }) {}

    ChildEnd Wait() override {
        m_output.join();
        m_errors.join();
        // Waited for without being reaped first, so that Interrupt never
        // signals a process number that another process has taken since.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        int status = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        ChildEnd end;
        end.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
        end.output = std::move(m_outputText);
        end.errors = std::move(m_errorsText);
        return end;
    }

    void Interrupt() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ended)
            kill(m_pid, SIGINT);
    }

private:
    const pid_t m_pid;
    std::string m_outputText;
    std::string m_errorsText;
    std::thread m_output;
    std::thread m_errors;
    std::mutex m_mutex;
    bool m_ended = false;
};

} // namespace

std::unique_ptr<ChildProcess::Native> StartNative(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments, const std::string& input,
                                                  std::string& problem) {
    // The input is written before the child can read it, while this process
    // still holds the pipe's reading end: a child that ends without reading
    // it can then neither block the write nor make it raise SIGPIPE.
    // Everything the child needs is made before the fork: between fork and
    // exec, in a process of several threads, only system calls are safe.
    std::string file = program.string();
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), file);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, exec[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* ends : {in, out, err, exec}) {
            CloseIfOpen(ends[0]);
            CloseIfOpen(ends[1]);
        }
    };
    if (!MakePipe(in) || !MakePipe(out) || !MakePipe(err) || !MakePipe(exec)) {
        problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        closeAll();
        return nullptr;
    }
    // Signals wait until the child has put back the default actions: a
    // Ctrl-C between fork and exec would run this program's handler in the
    // child, and tell the batch of an interrupt twice.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        problem = "cannot start " + file + ": " + std::strerror(errno);
        closeAll();
        return nullptr;
    }
    if (pid == 0) {
        // Killed when the thread that forked ends, the batch's main thread;
        // a parent that ended before the call is caught by the check after.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        signal(SIGINT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (dup2(in[0], 0) >= 0 && dup2(out[1], 1) >= 0 && dup2(err[1], 2) >= 0)
            execv(file.c_str(), argv.data());
        int code = errno;
        if (write(exec[1], &code, sizeof code) < 0) {
            // The parent learns nothing more then.
        }
        _exit(127);
    }
    CloseIfOpen(exec[1]);
    int code = 0;
    ssize_t got;
    while ((got = read(exec[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (got > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        problem = "cannot run " + file + ": " + std::strerror(code);
        closeAll();
        return nullptr;
    }
    for (size_t written = 0; written < input.size();) {
        ssize_t count = write(in[1], input.data() + written, input.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        written += static_cast<size_t>(count);
    }
    int output = out[0];
    int errors = err[0];
    out[0] = err[0] = -1;
    closeAll();
    return std::make_unique<ProcessOfChild>(pid, output, errors);
}

} // namespace KarvelHost
