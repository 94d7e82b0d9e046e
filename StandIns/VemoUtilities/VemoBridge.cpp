// VemoBridge.cpp - the stand-in's C functions for its Microsoft-ABI face.
#include "VemoBridge.h"

#include "Formatting.h"
#include "MemoryManager.h"
#include "StringFunctions.h"

#include <memory>
#include <new>
#include <string>

namespace {

// A worker command of the other ABI, owned through this runner's command:
// whichever copy of the functor goes last destroys it, so it is destroyed
// once, also when the runner never runs it.
class ForeignCommand {
public:
    // Stores the three pointers and cannot throw, so VemoRunnerExecute gets either a complete
    // owner or null. The command must not be null: nothing here checks it.
    ForeignCommand(VemoCommandRun run, VemoCommandDestroy destroy, void* command)
        : m_run(run), m_destroy(destroy), m_command(command) {}
    // Goes back through the creator's own function, since a delete here would not know the
    // command's type or its allocator.
    ~ForeignCommand() { m_destroy(m_command); }
    // A copy would hold the same m_command, and the two destructors would destroy it twice.
    ForeignCommand(const ForeignCommand&) = delete;
    ForeignCommand& operator=(const ForeignCommand&) = delete;

    long Run() { return m_run(m_command); }

private:
    VemoCommandRun m_run;
    VemoCommandDestroy m_destroy;
    void* m_command;
};

// Can be copied where ForeignCommand cannot: the copies share one command by reference count. With
// two copies alive, the end of the first leaves the count at 1 and the command untouched.
struct ForeignCommandFunctor {
    std::shared_ptr<ForeignCommand> command;
    long operator()() { return command->Run(); }
};

// The runner's own answer when it could not run a command.
constexpr long kRunnerFailed = -1;

} // namespace

extern "C" {

// Each C function calls the stand-in's member that its row names.
#define VEMO_CONSTRUCTOR(function, Class, Name, parameters, arguments, initializers)                                   \
  void function(void* self, VEMO_SPREAD parameters) {                                                                  \
    new (self) Class arguments;                                                                                        \
  }
// Ends the object but leaves its storage to the caller. Name is the unqualified class name: for
// Util::Ops::AssertFunctor the call is self->~AssertFunctor().
#define VEMO_DESTRUCTOR(function, Class, Name)                                                                         \
  void function(Class* self) {                                                                                         \
    self->~Name();                                                                                                     \
  }
// The object at self must already be constructed, unlike the raw storage that a constructor row
// takes.
#define VEMO_ASSIGNMENT(function, Class)                                                                               \
  void function(Class* self, const Class& other) {                                                                     \
    *self = other;                                                                                                     \
  }
// Also serves void results, as C++ lets a void function return a void expression. Overloads need a
// function name each, since C linkage has no overloading: VemoStatusSetNumber and
// VemoStatusSetText both reach SetAttribute, and the parameter types pick which.
#define VEMO_METHOD(function, Result, Class, member, qualifier, parameters, arguments)                                 \
  Result function(qualifier Class* self, VEMO_SPREAD parameters) {                                                     \
    return self->member arguments;                                                                                     \
  }
#define VEMO_QUERY(function, Result, Class, member)                                                                    \
  Result function(const Class* self) {                                                                                 \
    return self->member();                                                                                             \
  }
// The parameter list keeps its parentheses here, so an empty () works: VemoGetLiveBlockCount needs
// no row kind of its own.
#define VEMO_FUNCTION(function, Result, name, parameters, arguments)                                                   \
  Result function parameters {                                                                                         \
    return name arguments;                                                                                             \
  }
// The name must return a reference. The caller gets the address of the library's own object and
// must not destroy it.
#define VEMO_INSTANCE(function, Object, name)                                                                          \
  Object* function() {                                                                                                 \
    return &name();                                                                                                    \
  }
// The result must point to raw storage, large enough and aligned for Result. An object already
// living there would be overwritten without its destructor, and the caller has to destroy the new
// one.
#define VEMO_OBJECT_METHOD(function, Result, Class, member, parameters, arguments)                                     \
  void function(Class* self, void* result, VEMO_SPREAD parameters) {                                                   \
    new (result) Result(self->member arguments);                                                                       \
  }
#define VEMO_OBJECT_QUERY(function, Result, Class, member)                                                             \
  void function(const Class* self, void* result) {                                                                     \
    new (result) Result(self->member());                                                                               \
  }
// Here the result comes last, while the member kinds take it right after self; the declaration in
// VemoBridge.h has to keep the same order.
#define VEMO_OBJECT_FUNCTION(function, Result, name, parameters, arguments)                                            \
  void function(VEMO_SPREAD parameters, void* result) {                                                                \
    new (result) Result(name arguments);                                                                               \
  }
#define VEMO_OBJECT_VALUE(function, Result, name)                                                                      \
  void function(void* result) {                                                                                        \
    new (result) Result(name());                                                                                       \
  }
// Expands to nothing, because VemoMessageLog and VemoRunnerExecute are defined below; it must
// still exist for their rows to compile.
#define VEMO_BY_HAND(function, Result, parameters)
#include "VemoBridgeMembers.h"
#include "VemoBridgeMembersEnd.h"

void VemoMessageLog(const Util::Ops::MessageFunctor* self, const char* format, va_list args) {
    // Formatted here as the functor would, then logged as a finished text; a
    // format that fails is logged as itself.
    std::string message;
    // A null format ends up as an empty text. The finished text is passed under "%s" because it
    // may hold percent signs itself: "100%%" has become "100%", which must not be read as a format
    // again.
    if (!VemoStandIn::FormatText(format, args, message))
        message = format ? format : "";
    (*self)("%s", message.c_str());
}

// Returns the runner's answer, or kRunnerFailed. The runner and callback must be the addresses of
// exactly the types they are cast to below, as a cast from void* adjusts nothing.
long VemoRunnerExecute(void* runner, VemoCommandRun run, VemoCommandDestroy destroy, void* command, void* callback) {
    // Nothing was handed over, so destroy is not called.
    if (command == nullptr)
        return kRunnerFailed;
    // The command is the runner's from here on, whatever happens below.
    std::unique_ptr<ForeignCommand> owned(new (std::nothrow) ForeignCommand(run, destroy, command));
    // Without the wrapper no destructor will act for the command, so it is destroyed by hand.
    if (!owned) {
        destroy(command);
        return kRunnerFailed;
    }
    try {
        // Making the shared_ptr allocates its count and can throw. It then deletes the pointer it
        // was given, and the unique_ptr has already let go, so the command is still destroyed just
        // once.
        ForeignCommandFunctor functor{std::shared_ptr<ForeignCommand>(owned.release())};
        return static_cast<Util::AsynchronousOperation*>(runner)->Execute(functor,
                                                                          static_cast<Util::UpdateCallback*>(callback));
    } catch (const std::bad_alloc&) {
        // No destroy here: unwinding has already dropped this function's hold on the command, and
        // another call could destroy it twice.
        return kRunnerFailed;
    }
}

} // extern "C"
