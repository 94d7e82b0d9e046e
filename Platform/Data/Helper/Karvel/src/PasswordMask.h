// PasswordMask.h - where a message shows a password, and the text that
// stands there instead.
//
// A message is masked where it shows the password, and nowhere else: a
// password is often a short word that other words hold ("sql" in
// "reload.sql"), and masking every occurrence would garble messages that
// never held it. The password shows
//   - as a connection-string value: right after "PWD=" (the key in any
//     letter case, not the tail of a longer word), whole, or cut short by a
//     cut of the message: at its end, or where "..." shortened it;
//   - as itself, for a password of kShortestLoosePassword characters or
//     more: not inside a longer word (a letter, digit, "_" or non-ASCII
//     byte on either side extends the word, unless the password's own end
//     there is none of those), whole, or its start or end cut short at the
//     message's cut or at a "...". A shorter password is too common a piece
//     of text, and too easily guessed, to be worth the garbled messages.
// A whole password becomes kPasswordMask; a piece cut short becomes as many
// "*" as it had characters, so that the text around a cut keeps its place.
// A message in which the masked text shows the password again, made up from
// the mask's asterisks ("**a*" in "**a*a*"), becomes kPasswordMask alone.
//
// These functions allocate nothing and call nothing but the C library's
// memory functions: the library masks on the tools' worker thread, inside
// their callback.
#pragma once

#include <cstddef>

namespace KarvelPassword {

constexpr char kPasswordMask[] = "****";
constexpr std::size_t kShortestLoosePassword = 4;

// The text that stands for `text` (`length` bytes) with `password`
// (`passwordLength` bytes, none of them NUL) masked where it shows, written
// to `out`: at most `room` bytes and a NUL after them, a mask that does not
// fit cut at the end. `cutAtEnd` tells that `text` is the start of a longer
// message, so that a piece of the password at its end is a cut one. An
// empty password masks nothing. Answers the length written.
std::size_t Mask(const char* text, std::size_t length, bool cutAtEnd, const char* password, std::size_t passwordLength,
                 char* out, std::size_t room);

} // namespace KarvelPassword
