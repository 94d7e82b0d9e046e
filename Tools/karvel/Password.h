// Password.h - the connection string's password kept out of what the
// program writes: every text that may show it goes through MaskPassword.
#pragma once

#include <string>

namespace KarvelHost {

// `text` with `password` masked where it shows, by the library's own rule
// (PasswordMask.h): as a PWD value, and for a password of 4 characters or
// more as a word of its own; a whole password becomes "****", a piece cut
// short at a "..." as many "*". An empty password masks nothing.
std::string MaskPassword(const std::string& text, const std::string& password);

} // namespace KarvelHost
