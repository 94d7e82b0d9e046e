// Password.cpp - the library's mask, on the program's texts.
#include "Password.h"

#include "PasswordMask.h"

#include <vector>

namespace KarvelHost {

std::string MaskPassword(const std::string& text, const std::string& password) {
    if (password.empty())
        return text;
    // A whole password of one character becomes four, and nothing grows
    // more: each byte of the text gives at most four.
    const size_t room = 4 * text.size() + sizeof KarvelPassword::kPasswordMask;
    std::vector<char> out(room + 1);
    size_t length = KarvelPassword::Mask(text.data(), text.size(), /*cutAtEnd=*/false, password.data(), password.size(),
                                         out.data(), room);
    return std::string(out.data(), length);
}

} // namespace KarvelHost
