// BatchSystem.cpp - a child process, the same on every platform once each
// has started it (BatchSystem_posix.cpp, _win.cpp).
#include "BatchSystem.h"

namespace KarvelHost {

// Refuses input that is too long before any process exists, then has StartNative start the program
// and gives the result to a ChildProcess, which owns it. Wait collects the end, or else the
// destructor does and drops it.
std::unique_ptr<ChildProcess> ChildProcess::Start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments, const std::string& input,
                                                  std::string& problem) {
    if (input.size() > kChildInputLimit) {
        problem = "the input of " + program.string() + " is longer than a pipe holds";
        return nullptr;
    }
    std::unique_ptr<Native> native = StartNative(program, arguments, input, problem);
    if (!native)
        return nullptr;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(native)));
}

ChildProcess::~ChildProcess() {
    if (!m_waited)
        m_native->Wait();
}

ChildEnd ChildProcess::Wait() {
    // Set first, so that the destructor does not wait again: joining the reader threads twice
    // would throw.
    m_waited = true;
    return m_native->Wait();
}

void ChildProcess::Interrupt() {
    m_native->Interrupt();
}

} // namespace KarvelHost
