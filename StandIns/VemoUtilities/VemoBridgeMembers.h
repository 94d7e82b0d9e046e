// VemoBridgeMembers.h - every member of the utility interface that crosses
// between the stand-in and its Microsoft-ABI face, one row each: the C
// function that carries it, and the member as the interface declares it,
// by its full name.
//
// No include guard: it is included once for each use, with the row macros
// defined for that use and undefined after it.
//   VemoBridge.h            the C functions' declarations
//   VemoBridge.cpp          each C function, calling the stand-in's member
//   VemoUtilitiesFace.cpp   each member of the face, calling the C function
// and msabi/CMakeLists.txt reads the C functions' names from it (the first
// argument of each row) for the face's import library.
//
// Lists are in parentheses: `parameters` as the interface declares them,
// with every type named from the global namespace, () for none; `arguments`
// the same names without their types. In the C function a member's object
// comes first (`self`), an object given back by value is constructed in
// storage that the caller provides (`result`), since the two C++ ABIs return
// a class differently, and a reference given back crosses as a pointer,
// which C linkage can return. `Class` is the type of `self`, and the
// member's full name must be one of its members: the compiler holds the two
// together.
//
// A new member of the interface is its declaration in Platform/Util, its
// implementation in the stand-in and its row here; if Karvel.dll calls it,
// its Microsoft name goes into Platform/Util/MicrosoftNames.txt as well.
//
//   VEMO_CONSTRUCTOR(function, Class, Class::Name, (parameters), (arguments), (initializers))
//       Class::Name(parameters); the face's member initializers as written
//       after the colon, or () for none.   void function(void* self, parameters)
//   VEMO_DESTRUCTOR(function, Class, Class::~Name)
//       Class::~Name()                      void function(Class* self)
//   VEMO_METHOD(function, Result, Class, Class::member, qualifier, (parameters), (arguments))
//       Result Class::member(parameters) qualifier; qualifier is const or
//       nothing.                            Result function(qualifier Class* self, parameters)
//   VEMO_FUNCTION(function, Result, name, (parameters), (arguments))
//       a function or a static member       Result function(parameters)
//   VEMO_INSTANCE(function, Object, name)
//       Object& name(), the library's one object of its kind
//                                           Object* function()
//   VEMO_OBJECT_METHOD(function, Result, Class, Class::member, qualifier, (parameters), (arguments))
//       Result Class::member(parameters) qualifier, Result a class
//                                           void function(qualifier Class* self, void* result, parameters)
//   VEMO_OBJECT_FUNCTION(function, Result, name, (parameters), (arguments))
//       Result name(parameters), Result a class
//                                           void function(parameters, void* result)
//   VEMO_BY_HAND(function, Result, (parameters))
//       a C function whose two sides are written out by hand, in
//       VemoBridge.cpp and VemoUtilitiesFace.cpp, for a member of a kind of
//       its own, which its row names beside it.
//                                           Result function(parameters)

// The rows are a table, laid out by hand.
// clang-format off

// ---- Status ----------------------------------------------------------------
VEMO_CONSTRUCTOR(VemoStatusConstruct, Util::Status, Util::Status::Status, (long code, const char* message),
                 (code, message), ())
VEMO_CONSTRUCTOR(VemoStatusCopy, Util::Status, Util::Status::Status, (const Util::Status& other), (other), ())
// Util::Status::operator=, which gives back the face's own object.
VEMO_BY_HAND(VemoStatusAssign, void, (Util::Status* self, const Util::Status& other))
VEMO_DESTRUCTOR(VemoStatusDestroy, Util::Status, Util::Status::~Status)
VEMO_INSTANCE(VemoStatusSucceeded, const Util::Status, Util::Status::GetSucceeded)
VEMO_METHOD(VemoStatusSetNumber, void, Util::Status, Util::Status::SetAttribute, , (const char* name, short value),
            (name, value))
VEMO_METHOD(VemoStatusSetText, void, Util::Status, Util::Status::SetAttribute, ,
            (const char* name, const char* value), (name, value))
VEMO_METHOD(VemoStatusCode, long, Util::Status, Util::Status::GetCode, const, (), ())
VEMO_METHOD(VemoStatusMessage, const char*, Util::Status, Util::Status::GetMessageText, const, (), ())
VEMO_METHOD(VemoStatusAttributeCount, int, Util::Status, Util::Status::GetAttributeCount, const, (), ())
VEMO_METHOD(VemoStatusAttributeName, const char*, Util::Status, Util::Status::GetAttributeName, const, (int index),
            (index))
VEMO_METHOD(VemoStatusAttributeType, Util::Status::AttributeType, Util::Status, Util::Status::GetAttributeType, const,
            (int index), (index))
VEMO_METHOD(VemoStatusAttributeNumber, short, Util::Status, Util::Status::GetAttributeNumber, const, (int index),
            (index))
VEMO_METHOD(VemoStatusAttributeText, const char*, Util::Status, Util::Status::GetAttributeText, const, (int index),
            (index))
VEMO_METHOD(VemoStatusFindAttribute, int, Util::Status, Util::Status::FindAttribute, const, (const char* name),
            (name))

// ---- Diagnostics -----------------------------------------------------------
VEMO_INSTANCE(VemoGetOps, Util::Ops, Util::GetOps)
VEMO_METHOD(VemoVerify, bool, Util::Ops, Util::Ops::Verify, ,
            (bool condition, const char* expression, const char* file, long line, const char* function,
             const char* signature),
            (condition, expression, file, line, function, signature))
// The face's members hold what the interface's layout gives them before
// the stand-in constructs its object in the same storage: a reference must
// be bound from the start.
VEMO_CONSTRUCTOR(VemoAssertConstruct, Util::Ops::AssertFunctor, Util::Ops::AssertFunctor::AssertFunctor,
                 (Util::Ops& ops, const char* file, long line, const char* function, const char* signature,
                  Util::Ops::EventType eventType),
                 (ops, file, line, function, signature, eventType),
                 (: m_ops(ops), m_context(file, line, function, signature), m_eventType(eventType)))
VEMO_DESTRUCTOR(VemoAssertDestroy, Util::Ops::AssertFunctor, Util::Ops::AssertFunctor::~AssertFunctor)
// The format goes by reference, as the address of the caller's own slot,
// not a copy of the pointer: the arguments lie behind the slot.
VEMO_METHOD(VemoAssertProcess, bool, Util::Ops::AssertFunctor, Util::Ops::AssertFunctor::ProcessAssertMessage, ,
            (bool failed, const char*& format), (failed, format))
VEMO_CONSTRUCTOR(VemoMessageConstruct, Util::Ops::MessageFunctor, Util::Ops::MessageFunctor::MessageFunctor,
                 (Util::Ops& ops, Util::Ops::Level level, Util::Ops::EventType eventType, const char* file, long line,
                  const char* function, const char* signature),
                 (ops, level, eventType, file, line, function, signature),
                 (: m_ops(ops), m_level(level), m_eventType(eventType), m_context(file, line, function, signature)))
VEMO_DESTRUCTOR(VemoMessageDestroy, Util::Ops::MessageFunctor, Util::Ops::MessageFunctor::~MessageFunctor)
// Util::Ops::MessageFunctor::operator(): the face hands on its arguments as
// a va_list, which the stand-in formats.
VEMO_BY_HAND(VemoMessageLog, void, (const Util::Ops::MessageFunctor* self, const char* format, va_list args))
VEMO_CONSTRUCTOR(VemoLocalOpsConstruct, Util::LocalOps, Util::LocalOps::LocalOps, (const Util::SourceContext& context),
                 (context), (: m_context(context)))
VEMO_DESTRUCTOR(VemoLocalOpsDestroy, Util::LocalOps, Util::LocalOps::~LocalOps)
VEMO_OBJECT_METHOD(VemoLocalOpsReport, Util::Status, Util::LocalOps, Util::LocalOps::ReportStatus, ,
                   (const Util::Status& status, long line), (status, line))

// ---- Strings and memory ------------------------------------------------------
VEMO_FUNCTION(VemoFindString, const char*, Util::FindString,
              (const char* text, const char* pattern, int start, Util::CaseSensitivity caseSensitivity),
              (text, pattern, start, caseSensitivity))
VEMO_FUNCTION(VemoReverseFindCharacter, const char*, Util::ReverseFindCharacter,
              (const char* text, char character, Util::CaseSensitivity caseSensitivity),
              (text, character, caseSensitivity))
VEMO_FUNCTION(VemoCompareStrings, Util::StringCompareResult, Util::CompareStrings,
              (const char* a, const char* b, Util::CaseSensitivity caseSensitivity), (a, b, caseSensitivity))
VEMO_FUNCTION(VemoFormatStringV, char*, Util::FormatStringV, (const char* format, va_list args), (format, args))
// The memory manager object itself: its table has no destructor slots, so
// both ABIs call its four operations alike.
VEMO_INSTANCE(VemoGetMemoryManager, Util::IMemoryManager, Util::GetMemoryManager)
VEMO_FUNCTION(VemoStringAllocate, void*, Util::TStringAllocatorMemAllocate, (unsigned long& size), (size))
VEMO_FUNCTION(VemoStringRelease, void, Util::TStringAllocatorMemRelease, (void* block, unsigned long size),
              (block, size))

// ---- Machine addresses -------------------------------------------------------
VEMO_OBJECT_FUNCTION(VemoMachineAddress, Util::TString<>, Util::GetMachineIPAddress, (), ())
VEMO_CONSTRUCTOR(VemoFilePathConstruct, FileSystem::FilePath, FileSystem::FilePath::FilePath, (const char* path),
                 (path), (: m_path(nullptr)))
VEMO_DESTRUCTOR(VemoFilePathDestroy, FileSystem::FilePath, FileSystem::FilePath::~FilePath)
VEMO_OBJECT_METHOD(VemoFilePathAddress, Util::TString<>, FileSystem::FilePath,
                   FileSystem::FilePath::GetMachineIPAddress, const, (), ())

// ---- Worker runner -------------------------------------------------------------
VEMO_CONSTRUCTOR(VemoRunnerConstruct, Util::AsynchronousOperation, Util::AsynchronousOperation::AsynchronousOperation,
                 (unsigned long value), (value), (: m_value(value)))
VEMO_DESTRUCTOR(VemoRunnerDestroy, Util::AsynchronousOperation, Util::AsynchronousOperation::~AsynchronousOperation)
// Util::AsynchronousOperation::DoExecute, with a worker command of the other
// ABI: `run` runs it and `destroy` destroys it, each given `command`. The
// runner owns it from this call on.
VEMO_BY_HAND(VemoRunnerExecute, long,
             (void* runner, VemoCommandRun run, VemoCommandDestroy destroy, void* command, void* callback))

// ---- The stand-in's own controls (VemoStandIn.h) -----------------------------------
VEMO_FUNCTION(VemoAddDiagnosticObserver, void, VemoStandIn::AddDiagnosticObserver,
              (VemoStandIn::DiagnosticObserver observer, void* context), (observer, context))
VEMO_FUNCTION(VemoRemoveDiagnosticObserver, void, VemoStandIn::RemoveDiagnosticObserver,
              (VemoStandIn::DiagnosticObserver observer, void* context), (observer, context))
VEMO_FUNCTION(VemoSetLogFile, void, VemoStandIn::SetLogFile, (const char* path), (path))
VEMO_FUNCTION(VemoSetVerifyAnswer, void, VemoStandIn::SetVerifyAnswer, (bool answer), (answer))
VEMO_FUNCTION(VemoSetAssertAnswer, void, VemoStandIn::SetAssertAnswer, (bool answer), (answer))
VEMO_FUNCTION(VemoGetLiveBlockCount, long, VemoStandIn::GetLiveBlockCount, (), ())
VEMO_FUNCTION(VemoGetAllocatorErrorCount, long, VemoStandIn::GetAllocatorErrorCount, (), ())
VEMO_FUNCTION(VemoGetLastAllocatorError, const char*, VemoStandIn::GetLastAllocatorError, (), ())
VEMO_FUNCTION(VemoFailAllocation, void, VemoStandIn::FailAllocation, (long nth), (nth))
VEMO_FUNCTION(VemoIsAllocationFailurePending, bool, VemoStandIn::IsAllocationFailurePending, (), ())
VEMO_FUNCTION(VemoSetStringAllocatorGranularity, void, VemoStandIn::SetStringAllocatorGranularity,
              (unsigned long granularity), (granularity))
VEMO_FUNCTION(VemoClearAllocatorEvents, void, VemoStandIn::ClearAllocatorEvents, (), ())
VEMO_FUNCTION(VemoGetAllocatorEventCount, long, VemoStandIn::GetAllocatorEventCount, (), ())
VEMO_OBJECT_FUNCTION(VemoGetAllocatorEvent, VemoStandIn::AllocatorEvent, VemoStandIn::GetAllocatorEvent, (long index),
                     (index))
VEMO_FUNCTION(VemoSetMachineIPAddress, void, VemoStandIn::SetMachineIPAddress, (const char* address), (address))
VEMO_FUNCTION(VemoSetPathMachineIPAddress, void, VemoStandIn::SetPathMachineIPAddress, (const char* address),
              (address))
VEMO_FUNCTION(VemoSetRunnerFailure, void, VemoStandIn::SetRunnerFailure, (long answer), (answer))

// clang-format on
