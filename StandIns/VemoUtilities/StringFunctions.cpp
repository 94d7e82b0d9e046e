// StringFunctions.cpp - search, comparison and formatting of NUL-terminated texts.
#include "StringFunctions.h"

#include <cstring>
#include <string>

#include "Formatting.h"
#include "MemoryManager.h"

namespace Util {

namespace {

// Only ASCII letters fold: the texts are connection strings and paths in
// whatever code page the host uses, and bytes above 127 must match exactly.
unsigned char Fold(char character, CaseSensitivity caseSensitivity) {
    unsigned char byte = static_cast<unsigned char>(character);
    if (caseSensitivity == CaseInsensitive && byte >= 'A' && byte <= 'Z')
        return static_cast<unsigned char>(byte - 'A' + 'a');
    return byte;
}

bool MatchesAt(const char* text, const char* pattern, CaseSensitivity caseSensitivity) {
    for (; *pattern; ++text, ++pattern) {
        if (Fold(*text, caseSensitivity) != Fold(*pattern, caseSensitivity))
            return false;
    }
    return true;
}

} // namespace

// One pass from `start` to the first match or the NUL. The text is never
// measured: a caller that searches on behind each occurrence would pay for
// the whole text on every call. A match that would run past the end fails
// at the NUL, which no pattern character equals, so nothing past it is read.
const char* FindString(const char* text, const char* pattern, int start, CaseSensitivity caseSensitivity) {
    if (!text || !pattern || start < 0)
        return nullptr;
    for (const char* at = text + start;; ++at) {
        if (MatchesAt(at, pattern, caseSensitivity))
            return at;
        if (*at == '\0')
            return nullptr;
    }
}

const char* ReverseFindCharacter(const char* text, char character, CaseSensitivity caseSensitivity) {
    if (!text || character == '\0')
        return nullptr;
    const char* found = nullptr;
    for (const char* at = text; *at; ++at) {
        if (Fold(*at, caseSensitivity) == Fold(character, caseSensitivity))
            found = at;
    }
    return found;
}

StringCompareResult CompareStrings(const char* a, const char* b, CaseSensitivity caseSensitivity) {
    a = a ? a : "";
    b = b ? b : "";
    for (;; ++a, ++b) {
        unsigned char left = Fold(*a, caseSensitivity);
        unsigned char right = Fold(*b, caseSensitivity);
        if (left != right)
            return left < right ? StringLess : StringGreater;
        if (left == '\0')
            return StringEqual;
    }
}

char* FormatStringV(const char* format, va_list args) {
    std::string text;
    if (!format || !VemoStandIn::FormatText(format, args, text))
        return nullptr;
    // The block comes from the memory manager, so that the caller can give
    // it back there; an allocation the tests make fail fails here too.
    char* block = static_cast<char*>(GetMemoryManager().Allocate(text.size() + 1));
    if (!block)
        return nullptr;
    std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

} // namespace Util
