// VemoUtilitiesFace.cpp - the stand-in VemoUtilities.dll in Microsoft's C++
// ABI: every member of the interface, under Microsoft's names, handed to the
// stand-in built by the other compiler through its C functions.
#include "AsynchronousOperation.h"
#include "MachineAddress.h"
#include "MemoryManager.h"
#include "Ops.h"
#include "Status.h"
#include "StringFunctions.h"
#include "VemoBridge.h"
#include "VemoStandIn.h"

namespace {

// Storage in which the stand-in constructs a string or a status that is then
// handed on by value; the copy shares or copies, and the original goes.
template <typename T>
class Constructed {
public:
    // Leaves m_value unbuilt: its lifetime starts when a C function constructs a T at Storage().
    // Until then Value() has nothing to refer to.
    Constructed() {}
    // A union does not destroy a member that has a destructor of its own, so the call is spelled
    // out. It runs on every exit from the scope, which is why the function given Storage() must
    // have built a T there.
    ~Constructed() { m_value.~T(); }
    // A bytewise copy would leave two owners of one T and so two destructor calls.
    Constructed(const Constructed&) = delete;
    Constructed& operator=(const Constructed&) = delete;

    void* Storage() { return &m_value; }
    // Being const, the reference makes a member's return statement use T's copy constructor; the
    // original is destroyed after that copy exists.
    const T& Value() const { return m_value; }

private:
    // The anonymous union gives the storage T's size and alignment while keeping the compiler from
    // constructing or destroying it.
    union {
        T m_value;
    };
};

// The runner calls these with the command that it owns. Both go through the
// command's own table: Run in its second slot, the scalar deleting
// destructor in its first.
long RunCommand(void* command) {
    // A cast from void* adjusts nothing, so the pointer must be the very WorkerCommand* that
    // DoExecute passed on.
    return static_cast<Util::AsynchronousOperation::WorkerCommand*>(command)->Run();
}

void DestroyCommand(void* command) {
    // Ends the command's life and frees it, so the runner may call this once for a command and
    // must not touch the pointer afterwards. The delete is compiled here, on the side that knows
    // the command's table layout.
    delete static_cast<Util::AsynchronousOperation::WorkerCommand*>(command);
}

} // namespace

// Each member calls the C function that its row names, with the object
// first; an object given back by value is constructed by the stand-in and
// then handed on.
#define VEMO_CONSTRUCTOR(function, Class, constructor, parameters, arguments, initializers)                            \
  constructor parameters VEMO_SPREAD initializers {                                                                    \
    function(this VEMO_AFTER_COMMA arguments);                                                                         \
  }
#define VEMO_DESTRUCTOR(function, Class, destructor)                                                                   \
  destructor() {                                                                                                       \
    function(this);                                                                                                    \
  }
#define VEMO_METHOD(function, Result, Class, member, qualifier, parameters, arguments)                                 \
  Result member parameters qualifier {                                                                                 \
    return function(this VEMO_AFTER_COMMA arguments);                                                                  \
  }
#define VEMO_FUNCTION(function, Result, name, parameters, arguments)                                                   \
  Result name parameters {                                                                                             \
    return function arguments;                                                                                         \
  }
#define VEMO_INSTANCE(function, Object, name)                                                                          \
  Object& name() {                                                                                                     \
    return *function();                                                                                                \
  }
#define VEMO_OBJECT_METHOD(function, Result, Class, member, qualifier, parameters, arguments)                          \
  Result member parameters qualifier {                                                                                 \
    Constructed<Result> result;                                                                                        \
    function(this, result.Storage() VEMO_AFTER_COMMA arguments);                                                       \
    return result.Value();                                                                                             \
  }
#define VEMO_OBJECT_FUNCTION(function, Result, name, parameters, arguments)                                            \
  Result name parameters {                                                                                             \
    Constructed<Result> result;                                                                                        \
    function(VEMO_BEFORE_COMMA arguments result.Storage());                                                            \
    return result.Value();                                                                                             \
  }
#define VEMO_BY_HAND(function, Result, parameters)
#include "VemoBridgeMembers.h"
#include "VemoBridgeMembersEnd.h"

// The members of a kind of their own.

Util::Status& Util::Status::operator=(const Util::Status& other) {
    VemoStatusAssign(this, other);
    return *this;
}

void Util::Ops::MessageFunctor::operator()(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    // A `...` list cannot be forwarded as it is, so it travels as a va_list. Once the callee has
    // read from it, args may only be passed to va_end.
    VemoMessageLog(this, format, args);
    va_end(args);
}

long Util::AsynchronousOperation::DoExecute(WorkerCommand* command, UpdateCallback* callback) {
    // The two function pointers travel with the command, so code built by the other compiler can
    // run and destroy it without reading its table. The callback is passed on unexamined and may
    // be null.
    return VemoRunnerExecute(this, &RunCommand, &DestroyCommand, command, callback);
}
