// Interrupt_posix.cpp - SIGINT, on Linux. The signal handler only writes a
// byte into a pipe; the watch's thread reads it and does the work, outside
// the handler, where locks may be taken.
#include "Interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace KarvelHost {

namespace {

constexpr char kInterrupted = 'i';
constexpr char kStopping = 's';

// The pipe's writing end while a watch lives; -1 otherwise.
volatile sig_atomic_t g_wakeDescriptor = -1;

void OnSignal(int) {
    int savedErrno = errno;
    char byte = kInterrupted;
    if (g_wakeDescriptor >= 0 && write(g_wakeDescriptor, &byte, 1) < 0) {
        // Nothing can be done about it inside a signal handler.
    }
    errno = savedErrno;
}

} // namespace

class InterruptWatch::Watch {
public:
    explicit Watch(std::function<void()> onInterrupt) : m_onInterrupt(std::move(onInterrupt)) {
        if (pipe(m_pipe) != 0)
            return;
        fcntl(m_pipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(m_pipe[1], F_SETFD, FD_CLOEXEC);
        g_wakeDescriptor = m_pipe[1];
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // The library's own calls go on as if nothing had happened.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &m_previous);
        m_thread = std::thread(&Watch::Run, this);
    }

    ~Watch() {
        if (!m_thread.joinable())
            return;
        sigaction(SIGINT, &m_previous, nullptr);
        char byte = kStopping;
        while (write(m_pipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
        g_wakeDescriptor = -1;
        close(m_pipe[0]);
        close(m_pipe[1]);
    }

    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    void Run() {
        for (;;) {
            char byte = 0;
            ssize_t count = read(m_pipe[0], &byte, 1);
            if (count < 0 && errno == EINTR)
                continue;
            if (count != 1 || byte != kInterrupted)
                return;
            m_onInterrupt();
        }
    }

    const std::function<void()> m_onInterrupt;
    int m_pipe[2] = {-1, -1};
    struct sigaction m_previous {};
    std::thread m_thread;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : m_watch(std::make_unique<Watch>(std::move(onInterrupt))) {}

InterruptWatch::~InterruptWatch() = default;

void EndProcess(int status) {
    _exit(status);
}

} // namespace KarvelHost
