// AsynchronousOperation.h - the utility library's runner of worker commands.
#pragma once

#include "UtilApi.h"

namespace Util {

// Progress reports of a running command; no caller of this library passes one.
class UpdateCallback;

class AsynchronousOperation {
public:
    // A unit of work handed to the runner, which owns it from then on and
    // destroys it through the virtual destructor.
    class WorkerCommand {
    public:
        virtual ~WorkerCommand() = default;
        virtual long Run() = 0;
    };

    VEMO_UTILITIES_API explicit AsynchronousOperation(unsigned long value);
    VEMO_UTILITIES_API ~AsynchronousOperation();
    AsynchronousOperation(const AsynchronousOperation&) = delete;
    AsynchronousOperation& operator=(const AsynchronousOperation&) = delete;

    // Wraps a copy of `functor` in a worker command and runs it: the answer is
    // DoExecute's. The command belongs to the runner once handed over.
    template <typename Functor>
    long Execute(Functor functor, UpdateCallback* callback);

private:
    // Runs command->Run() on a worker thread of its own, waits for it,
    // destroys the command and returns Run's result, or a negative value of
    // its own when it could not run the command to its end.
    VEMO_UTILITIES_API long DoExecute(WorkerCommand* command, UpdateCallback* callback);

    unsigned long m_value;
};

namespace {

// The worker command for one functor type: Run calls the functor.
template <typename Functor>
struct MyWorkerCommand : AsynchronousOperation::WorkerCommand {
    MyWorkerCommand(AsynchronousOperation* owner, const Functor& functor) : owner(owner), functor(functor) {}

    long Run() override { return functor(); }

    AsynchronousOperation* owner;
    Functor functor;
};

} // namespace

template <typename Functor>
long AsynchronousOperation::Execute(Functor functor, UpdateCallback* callback) {
    return DoExecute(new MyWorkerCommand<Functor>(this, functor), callback);
}

} // namespace Util
