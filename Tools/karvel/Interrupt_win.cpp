// Interrupt_win.cpp - Ctrl-C and Ctrl-Break, on Windows, where the system
// calls a console's control handlers on a thread of their own.
#include "Interrupt.h"

#include <windows.h>

#include <atomic>

namespace KarvelHost {

namespace {

// Passes a console Ctrl-C or Ctrl-Break to the living watch's callback through one process-wide
// pointer, set by the watch's constructor and cleared by its destructor. A control handler
// receives only the event, so this pointer is its way to the callback.
std::atomic<const std::function<void()>*> g_onInterrupt{nullptr};

BOOL WINAPI OnControl(DWORD event) {
    // FALSE hands the event to the next handler, so closing the console or logging off goes on as
    // without a watch.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    const std::function<void()>* onInterrupt = g_onInterrupt.load();
    if (onInterrupt == nullptr)
        return FALSE;
    (*onInterrupt)();
    return TRUE;
}

} // namespace

class InterruptWatch::Watch {
public:
    explicit Watch(std::function<void()> onInterrupt) : m_onInterrupt(std::move(onInterrupt)) {
        // Stored before the handler is registered, so the first event already finds a callback.
        g_onInterrupt.store(&m_onInterrupt);
        SetConsoleCtrlHandler(OnControl, TRUE);
    }
    ~Watch() {
        SetConsoleCtrlHandler(OnControl, FALSE);
        g_onInterrupt.store(nullptr);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    const std::function<void()> m_onInterrupt;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : m_watch(std::make_unique<Watch>(std::move(onInterrupt))) {}

InterruptWatch::~InterruptWatch() = default;

void EndProcess(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    // Reached only if TerminateProcess returns; the function is declared never to return.
    ExitProcess(static_cast<UINT>(status));
}

} // namespace KarvelHost
