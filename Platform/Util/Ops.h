// Ops.h - diagnostics of the utility library: checks, assertions, log lines
// and status reports, each carrying the source context of its caller.
#pragma once

#include <cstdarg>
#include <type_traits>

#include "Status.h"
#include "UtilApi.h"

namespace Util {

// Where a diagnostic comes from: source file, line, qualified function name
// and the function's full signature text. The texts are not copied; they are
// the caller's literals.
struct SourceContext {
    SourceContext(const char* file, long line, const char* function, const char* signature)
        : file(file), line(line), function(function), signature(signature) {}

    const char* file;
    long line;
    const char* function;
    const char* signature;
};

class Ops {
public:
    // The log's own numbering; the values are the numbers themselves.
    enum Level : int {};
    enum EventType : int {};

    // Reports a failed check; called only when the check failed. The answer
    // says whether the caller may go on (true) or must give up (false).
    [[nodiscard]] VEMO_UTILITIES_API bool Verify(bool condition, const char* expression, const char* file, long line,
                                                 const char* function, const char* signature);

    class AssertFunctor {
    public:
        VEMO_UTILITIES_API AssertFunctor(Ops& ops, const char* file, long line, const char* function,
                                         const char* signature, EventType eventType);
        VEMO_UTILITIES_API ~AssertFunctor();
        AssertFunctor(const AssertFunctor&) = delete;
        AssertFunctor& operator=(const AssertFunctor&) = delete;

        // Reports the formatted message when `failed` is true. `format` is
        // the format's own argument slot: the arguments that follow the
        // format lie in memory right behind it.
        VEMO_UTILITIES_API bool ProcessAssertMessage(bool failed, const char*& format);

        // The caller's own code: it always hands the message on, with the
        // negated condition, and answers the condition itself, so nothing the
        // utility library answers can change the caller's branch.
        bool operator()(bool condition, const char* format, ...) {
            va_list args;
            va_start(args, format);
            ProcessAssertMessage(!condition, FormatSlot(args));
            va_end(args);
            return condition;
        }

        // The slot of the format that precedes `args`, which va_start made
        // from that format. A reference to the `format` parameter itself is
        // not enough: where the call operator is inlined, or where a
        // sanitizer moves an address-taken parameter into a copy, it refers
        // to a copy with nothing behind it. va_start always yields the
        // arguments where the caller put them, one slot behind the format's.
        static const char*& FormatSlot(va_list args) {
            static_assert(std::is_same<va_list, char*>::value, "the arguments are a pointer into memory");
            return *reinterpret_cast<const char**>(reinterpret_cast<char*>(args) - sizeof(const char*));
        }

    private:
        Ops& m_ops;
        SourceContext m_context;
        EventType m_eventType;
    };

    class MessageFunctor {
    public:
        VEMO_UTILITIES_API MessageFunctor(Ops& ops, Level level, EventType eventType, const char* file, long line,
                                          const char* function, const char* signature);
        VEMO_UTILITIES_API ~MessageFunctor();
        MessageFunctor(const MessageFunctor&) = delete;
        MessageFunctor& operator=(const MessageFunctor&) = delete;

        // Logs one printf-style line.
        VEMO_UTILITIES_API void operator()(const char* format, ...) const;

    private:
        Ops& m_ops;
        Level m_level;
        EventType m_eventType;
        SourceContext m_context;
    };
};

// The process's diagnostics object.
VEMO_UTILITIES_API Ops& GetOps();

// Scopes one operation: statuses that it hands back pass through ReportStatus.
class LocalOps {
public:
    VEMO_UTILITIES_API explicit LocalOps(const SourceContext& context);
    VEMO_UTILITIES_API ~LocalOps();
    LocalOps(const LocalOps&) = delete;
    LocalOps& operator=(const LocalOps&) = delete;

    // Reports `status` as the outcome of the operation, made at `line`, and
    // returns the status to hand back to the caller.
    [[nodiscard]] VEMO_UTILITIES_API Status ReportStatus(const Status& status, long line);

private:
    SourceContext m_context;
};

} // namespace Util
