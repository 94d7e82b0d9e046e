// SystemText_posix.cpp - system texts on Linux, which are UTF-8 already.
#include "SystemText.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace KarvelHost {

// Hands texts on nearly unchanged, as the system's encoding is taken to be UTF-8. Only two things
// need work: paths, where ToolsPath relies on PrintedPath so that the file opened and the file
// printed are the same, and UTF-16 input, which iconv converts.
std::filesystem::path ToolsPath(const std::string& text) {
    return PrintedPath(text);
}

std::string PrintedPath(const std::string& text) {
    std::string path = text;
    // A backslash may be part of a Linux file name, but here it is always a separator.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string ToCodePage(const std::string& systemText, unsigned /*codePage*/) {
    return systemText;
}

std::string ToUtf8(const std::string& systemText) {
    return systemText;
}

bool Utf8ToSystem(const std::string& utf8, std::string& systemText, std::string& /*problem*/) {
    // The bytes are not checked, so this cannot fail and leaves `problem` alone.
    systemText = utf8;
    return true;
}

bool Utf16ToSystem(std::string_view littleEndian, std::string& systemText, std::string& problem) {
    struct Closer {
        void operator()(iconv_t converter) const { iconv_close(converter); }
    };
    std::unique_ptr<std::remove_pointer_t<iconv_t>, Closer> converter(iconv_open("UTF-8", "UTF-16LE"));
    if (converter.get() == reinterpret_cast<iconv_t>(-1)) {
        problem = "UTF-16 cannot be converted on this system";
        return false;
    }
    // Every UTF-16 unit gives at most three bytes of UTF-8.
    std::string out(littleEndian.size() / 2 * 3, '\0');
    // iconv takes a non-const pointer, though it only reads the input.
    char* in = const_cast<char*>(littleEndian.data());
    size_t inLeft = littleEndian.size();
    char* next = out.data();
    size_t outLeft = out.size();
    if (iconv(converter.get(), &in, &inLeft, &next, &outLeft) == static_cast<size_t>(-1)) {
        // iconv stops at the start of the bad character: with 4 of 10 bytes left, it is at byte 6.
        problem = "it is not UTF-16: a character is cut short or a surrogate has no pair, at byte " +
                  std::to_string(littleEndian.size() - inLeft);
        return false;
    }
    // Cuts the unused room: "A" takes 1 of its 3 bytes, so 2 go.
    out.resize(out.size() - outLeft);
    systemText = std::move(out);
    return true;
}

std::string SystemErrorText(unsigned long code, const std::string&) {
    // The text is copied at once, as a later strerror call may overwrite its buffer.
    return std::strerror(static_cast<int>(code));
}

} // namespace KarvelHost
