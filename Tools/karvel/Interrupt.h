// Interrupt.h - Ctrl-C while an operation runs.
#pragma once

#include <functional>
#include <memory>

namespace KarvelHost {

// While it lives, a Ctrl-C (SIGINT on Linux; CTRL_C_EVENT or
// CTRL_BREAK_EVENT on Windows) calls `onInterrupt` on a thread of the
// watch's own, where it may take locks as any thread does; `onInterrupt`
// is expected to end the process. Before and after, Ctrl-C does what it did.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    class Watch;
    std::unique_ptr<Watch> m_watch;
};

// Ends the process at once with `status`: no destructor, no handler and no
// module's shutdown code runs, since the library's threads may be anywhere.
// Flush what must be seen first.
[[noreturn]] void EndProcess(int status);

} // namespace KarvelHost
