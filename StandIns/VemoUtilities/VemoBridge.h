// VemoBridge.h - the stand-in utility library as plain C functions, through
// which its Microsoft-ABI face (msabi/) reaches it from another compiler.
#pragma once

// C functions are called alike in both C++ ABIs. The interface's objects
// cross as the address of their storage: none of their classes has a virtual
// table, so both ABIs lay them out alike (checked below), and the stand-in
// constructs, uses and destroys them in place. A function that gives back a
// string or a status constructs it in storage that the caller provides. A
// reference crosses as the pointer that both ABIs make of it, an enumeration
// as the int it is fixed to. Each function is a row of VemoBridgeMembers.h.

#include <cstdarg>

#include "AsynchronousOperation.h"
#include "MachineAddress.h"
#include "MemoryManager.h"
#include "Ops.h"
#include "Status.h"
#include "StringFunctions.h"
#include "VemoStandIn.h"

#if defined(VEMO_BRIDGE_BUILD)
#  define VEMO_BRIDGE_API VEMO_UTILITIES_API
#else
#  define VEMO_BRIDGE_API
#endif

static_assert(sizeof(Util::Status) == 4, "a status is one pointer");
static_assert(sizeof(Util::SourceContext) == 16, "file, line, function, signature");
static_assert(sizeof(Util::Ops::AssertFunctor) == 24, "ops, source context, event type");
static_assert(sizeof(Util::Ops::MessageFunctor) == 28, "ops, level, event type, source context");
static_assert(sizeof(Util::LocalOps) == 16, "the source context");
static_assert(sizeof(FileSystem::FilePath) == 4, "the path's copy");
static_assert(sizeof(Util::AsynchronousOperation) == 4, "the runner's setting");
static_assert(sizeof(Util::TString<>) == 4, "a string is its data pointer");

// Spreads a parenthesized list into the place of the macro; the other two
// put a comma between it and what stands before or after it, and none when
// the list is empty.
#define VEMO_SPREAD(...) __VA_ARGS__
#define VEMO_AFTER_COMMA(...) __VA_OPT__(, ) __VA_ARGS__
#define VEMO_BEFORE_COMMA(...) __VA_ARGS__ __VA_OPT__(, )

// A worker command of the other ABI, as VemoRunnerExecute takes it.
typedef long (*VemoCommandRun)(void* command);
typedef void (*VemoCommandDestroy)(void* command);

extern "C" {

#define VEMO_CONSTRUCTOR(function, Class, constructor, parameters, arguments, initializers)                            \
  VEMO_BRIDGE_API void function(void* self VEMO_AFTER_COMMA parameters);
#define VEMO_DESTRUCTOR(function, Class, destructor) VEMO_BRIDGE_API void function(Class* self);
#define VEMO_METHOD(function, Result, Class, member, qualifier, parameters, arguments)                                 \
  VEMO_BRIDGE_API Result function(qualifier Class* self VEMO_AFTER_COMMA parameters);
#define VEMO_FUNCTION(function, Result, name, parameters, arguments) VEMO_BRIDGE_API Result function parameters;
#define VEMO_INSTANCE(function, Object, name) VEMO_BRIDGE_API Object* function();
#define VEMO_OBJECT_METHOD(function, Result, Class, member, qualifier, parameters, arguments)                          \
  VEMO_BRIDGE_API void function(qualifier Class* self, void* result VEMO_AFTER_COMMA parameters);
#define VEMO_OBJECT_FUNCTION(function, Result, name, parameters, arguments)                                            \
  VEMO_BRIDGE_API void function(VEMO_BEFORE_COMMA parameters void* result);
#define VEMO_BY_HAND(function, Result, parameters) VEMO_BRIDGE_API Result function parameters;
#include "VemoBridgeMembers.h"
#include "VemoBridgeMembersEnd.h"

} // extern "C"
