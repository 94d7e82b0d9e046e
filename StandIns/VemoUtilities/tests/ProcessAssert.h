// ProcessAssert.h - calls ProcessAssertMessage with a format and its
// arguments, as the assertion functor's call operator does.
#pragma once

#include "Ops.h"

#include <cstdarg>

inline bool ProcessAssert(Util::Ops::AssertFunctor& functor, bool failed, const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool answer = functor.ProcessAssertMessage(failed, Util::Ops::AssertFunctor::FormatSlot(args));
    va_end(args);
    return answer;
}
