// StringFunctions.cpp - search, comparison and formatting of NUL-terminated texts.
#include "StringFunctions.h"

#include <emmintrin.h>

#include <cstddef>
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

// The text is measured a window at a time, by memchr for its NUL: memchr
// stops at the first match it meets, so a window may reach past the end of
// the text while nothing past the NUL is read. The first window is short,
// for a search that finds its pattern close by and is made again behind
// it; each next one is twice as long, up to a size that makes the calls of
// memchr few and still stays in the processor's caches while the window is
// searched (of 4, 16 and 64 KB, 64 KB searched a long text fastest).
constexpr std::size_t kFirstWindow = 64;
constexpr std::size_t kLargestWindow = 65536;

// Where the pattern may start, sixteen positions at a time, as the C
// runtime's own searches look: the positions whose byte and the byte after
// it are the pattern's first two bytes, letters in either case when case
// does not count. Only there is the whole pattern compared.
class Candidates {
public:
    static constexpr int kPositions = 16;

    Candidates(const char* pattern, CaseSensitivity caseSensitivity)
        : m_first(ByteTest(pattern[0], caseSensitivity)),
          // After a pattern of one byte, any byte will do.
          m_second(pattern[1] == '\0' ? ByteMatch{_mm_set1_epi8(-1), _mm_set1_epi8(-1)}
                                      : ByteTest(pattern[1], caseSensitivity)) {}

    // A bit for each of the positions at .. at + 15 where the pattern may
    // start, the lowest bit for `at`. Reads the bytes at .. at + 16.
    unsigned At(const char* at) const { return m_first.Matches(Load(at)) & m_second.Matches(Load(at + 1)); }

private:
    // Each byte is compared once the bits of `set` are set in it: bit 5 for
    // a letter whose case does not count, as setting it makes a capital
    // letter small and leaves a small one as it is; none to compare
    // exactly; all to let every byte pass.
    struct ByteMatch {
        __m128i set;
        __m128i byte;

        unsigned Matches(__m128i bytes) const {
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, set), byte)));
        }
    };

    static ByteMatch ByteTest(char character, CaseSensitivity caseSensitivity) {
        unsigned char byte = Fold(character, caseSensitivity);
        bool eitherCase = caseSensitivity == CaseInsensitive && byte >= 'a' && byte <= 'z';
        return ByteMatch{_mm_set1_epi8(eitherCase ? 0x20 : 0), _mm_set1_epi8(static_cast<char>(byte))};
    }

    static __m128i Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

    ByteMatch m_first;
    ByteMatch m_second;
};

int LowestBit(unsigned bits) {
    int bit = 0;
    while ((bits & 1u << bit) == 0)
        ++bit;
    return bit;
}

} // namespace

// One pass from `start` to the first match or the NUL, never further than
// the window in which either lies: were the text measured first, a caller
// that searches on behind each occurrence would pay for the whole text on
// every call. A comparison at a candidate may run past the window, and
// fails at the NUL, which no pattern character equals.
const char* FindString(const char* text, const char* pattern, int start, CaseSensitivity caseSensitivity) {
    if (!text || !pattern || start < 0)
        return nullptr;
    const char* at = text + start;
    if (*pattern == '\0')
        return at;
    Candidates candidates(pattern, caseSensitivity);
    for (std::size_t window = kFirstWindow;; window = window < kLargestWindow ? window * 2 : window) {
        const char* nul = static_cast<const char*>(std::memchr(at, '\0', window));
        const char* end = nul ? nul : at + window;
        // Sixteen positions at a time while the bytes they look at lie in
        // the window; the window's last few one by one.
        for (; end - at > Candidates::kPositions; at += Candidates::kPositions) {
            for (unsigned hits = candidates.At(at); hits != 0; hits &= hits - 1) {
                const char* candidate = at + LowestBit(hits);
                if (MatchesAt(candidate, pattern, caseSensitivity))
                    return candidate;
            }
        }
        for (; at < end; ++at) {
            if (MatchesAt(at, pattern, caseSensitivity))
                return at;
        }
        if (nul)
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
