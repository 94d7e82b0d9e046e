// PasswordMask.cpp - where a message shows a password, and its mask.
#include "PasswordMask.h"

#include <cstring>

namespace KarvelPassword {
namespace {

constexpr char kCut[] = "...";
constexpr std::size_t kCutLength = sizeof kCut - 1;
constexpr char kKey[] = "pwd=";
constexpr std::size_t kKeyLength = sizeof kKey - 1;
constexpr std::size_t kMaskLength = sizeof kPasswordMask - 1;

struct Text {
    const char* bytes;
    std::size_t length;
    bool cutAtEnd;
};

struct Secret {
    const char* bytes;
    std::size_t length;
};

// A byte that continues a word: an ASCII letter or digit, "_", or a byte of
// a non-ASCII character, which in any code page is most likely a letter.
bool IsWordByte(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b >= 0x80;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a value of the key PWD starts at `at`.
bool IsValueStart(const Text& text, std::size_t at) {
    if (at < kKeyLength)
        return false;
    const std::size_t key = at - kKeyLength;
    for (std::size_t i = 0; i < kKeyLength; ++i)
        if (Lower(text.bytes[key + i]) != kKey[i])
            return false;
    return key == 0 || !IsWordByte(text.bytes[key - 1]);
}

// Whether the password's word, starting at `at` or ending at `end`, stands
// apart from the text around it there.
bool ApartBefore(const Text& text, std::size_t at, const Secret& password) {
    return at == 0 || !IsWordByte(text.bytes[at - 1]) || !IsWordByte(password.bytes[0]);
}

bool ApartAfter(const Text& text, std::size_t end, const Secret& password) {
    return end == text.length || !IsWordByte(text.bytes[end]) || !IsWordByte(password.bytes[password.length - 1]);
}

// Whether the text is cut at `at`: its end when it is the start of a longer
// message, or a "..." that shortened it there.
bool CutStartsAt(const Text& text, std::size_t at) {
    if (at == text.length)
        return text.cutAtEnd;
    return text.length - at >= kCutLength && std::memcmp(text.bytes + at, kCut, kCutLength) == 0;
}

bool CutEndsAt(const Text& text, std::size_t at) {
    return at >= kCutLength && std::memcmp(text.bytes + at - kCutLength, kCut, kCutLength) == 0;
}

// What of the password the text shows at `at`: the number of its bytes
// there (0 for none), and whether that is the whole password.
struct Shown {
    std::size_t length;
    bool whole;
};

Shown ShownAt(const Text& text, std::size_t at, const Secret& password) {
    const std::size_t rest = text.length - at;
    const bool value = IsValueStart(text, at);
    const bool loose = password.length >= kShortestLoosePassword;
    if (rest >= password.length && std::memcmp(text.bytes + at, password.bytes, password.length) == 0 &&
        (value || (loose && ApartBefore(text, at, password) && ApartAfter(text, at + password.length, password))))
        return {password.length, true};
    const std::size_t longest = rest < password.length ? rest : password.length - 1;
    // The password's start, cut short right after it.
    if (value || (loose && ApartBefore(text, at, password)))
        for (std::size_t piece = longest; piece > 0; --piece)
            if (CutStartsAt(text, at + piece) && std::memcmp(text.bytes + at, password.bytes, piece) == 0)
                return {piece, false};
    // The password's end, right after a cut.
    if (loose && CutEndsAt(text, at))
        for (std::size_t piece = longest; piece > 0; --piece)
            if (ApartAfter(text, at + piece, password) &&
                std::memcmp(text.bytes + at, password.bytes + password.length - piece, piece) == 0)
                return {piece, false};
    return {0, false};
}

bool ShowsWhole(const Text& text, const Secret& password) {
    for (std::size_t at = 0; at < text.length; ++at)
        if (ShownAt(text, at, password).whole)
            return true;
    return false;
}

// Bytes into a buffer of `room` bytes and a NUL; what does not fit is lost.
class Writer {
public:
    Writer(char* out, std::size_t room) : m_out(out), m_room(room) {}

    void Put(const char* bytes, std::size_t count) {
        const std::size_t fits = count < m_room - m_used ? count : m_room - m_used;
        std::memcpy(m_out + m_used, bytes, fits);
        m_used += fits;
    }

    void PutStars(std::size_t count) {
        const std::size_t fits = count < m_room - m_used ? count : m_room - m_used;
        std::memset(m_out + m_used, '*', fits);
        m_used += fits;
    }

    void Restart() { m_used = 0; }

    std::size_t Finish() {
        m_out[m_used] = '\0';
        return m_used;
    }

private:
    char* const m_out;
    const std::size_t m_room;
    std::size_t m_used = 0;
};

} // namespace

std::size_t Mask(const char* bytes, std::size_t length, bool cutAtEnd, const char* passwordBytes,
                 std::size_t passwordLength, char* out, std::size_t room) {
    const Text text = {bytes, length, cutAtEnd};
    const Secret password = {passwordBytes, passwordLength};
    Writer writer(out, room);
    if (password.length == 0) {
        writer.Put(text.bytes, text.length);
        return writer.Finish();
    }
    for (std::size_t at = 0; at < text.length;) {
        const Shown shown = ShownAt(text, at, password);
        if (shown.length == 0) {
            writer.Put(text.bytes + at, 1);
            ++at;
            continue;
        }
        if (shown.whole)
            writer.Put(kPasswordMask, kMaskLength);
        else
            writer.PutStars(shown.length);
        at += shown.length;
    }
    const std::size_t written = writer.Finish();
    if (!ShowsWhole({out, written, false}, password))
        return written;
    writer.Restart();
    writer.Put(kPasswordMask, kMaskLength);
    return writer.Finish();
}

} // namespace KarvelPassword
