// StringFunctions.h - search, comparison and formatting of NUL-terminated texts.
#pragma once

#include <cstdarg>

#include "UtilApi.h"

namespace Util {

enum CaseSensitivity : int {
    CaseInsensitive = 0, // ASCII letters match regardless of case
    CaseSensitive = 1,
};

enum StringCompareResult : int {
    StringLess = -1,
    StringEqual = 0,
    StringGreater = 1,
};

// The first occurrence of `pattern` in `text` at or after offset `start`, or
// null. `start` must lie within the text, its NUL included: the search reads
// from there to the first match or the NUL and never measures the text, so
// that searching on behind each occurrence stays linear; a start past the
// NUL cannot be told from within. A negative start finds nothing.
VEMO_UTILITIES_API const char* FindString(const char* text, const char* pattern, int start,
                                          CaseSensitivity caseSensitivity);

// The last occurrence of `character` in `text`, or null.
VEMO_UTILITIES_API const char* ReverseFindCharacter(const char* text, char character, CaseSensitivity caseSensitivity);

// Compares two texts; a null text compares as "".
VEMO_UTILITIES_API StringCompareResult CompareStrings(const char* a, const char* b, CaseSensitivity caseSensitivity);

// printf-style formatting into a new block from the memory manager, or null.
// The caller releases the block with GetMemoryManager().Free().
[[nodiscard]] VEMO_UTILITIES_API char* FormatStringV(const char* format, va_list args);

} // namespace Util
