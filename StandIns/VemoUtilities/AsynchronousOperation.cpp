// AsynchronousOperation.cpp - the runner: each command runs on a thread of
// its own while the caller waits.
#include "AsynchronousOperation.h"
#include "VemoStandIn.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// DoExecute's own answer when it was given no command, or no thread could
// be started for it.
constexpr long kRunnerFailed = -1;

std::atomic<long> g_runnerFailure{0};

} // namespace

namespace Util {

AsynchronousOperation::AsynchronousOperation(unsigned long value) : m_value(value) {}

AsynchronousOperation::~AsynchronousOperation() = default;

long AsynchronousOperation::DoExecute(WorkerCommand* command, UpdateCallback* /*callback*/) {
    // The command is ours from here on, whatever happens below.
    std::unique_ptr<WorkerCommand> owned(command);
    if (!owned)
        return kRunnerFailed;
    long failure = g_runnerFailure.load();
    if (failure != 0)
        return failure;

    long result = kRunnerFailed;
    try {
        // join() orders everything the worker wrote before the caller's
        // next read, so the command's results need no lock of their own.
        std::thread worker([&] { result = owned->Run(); });
        worker.join();
    } catch (const std::system_error&) {
        return kRunnerFailed;
    }
    return result;
}

} // namespace Util

namespace VemoStandIn {

void SetRunnerFailure(long answer) {
    g_runnerFailure.store(answer);
}

} // namespace VemoStandIn
