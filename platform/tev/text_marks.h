// Text for Motif, which takes UTF-8, from bytes that may be no UTF-8 (a
// path of an old file system, in Latin-1), and back.
//
// shown(text, false): UTF-8 as it is; each byte that starts no valid UTF-8
// character (a stray continuation, an overlong form, a surrogate, past
// U+10FFFF) becomes U+FFFD. shown(text, true), for the file chooser's text
// field: each such byte b becomes the private-use mark U+F780 + (b - 0x80)
// instead, which bytesOf turns back into b, so that a path comes back byte
// for byte. (A name that itself holds one of those 128 private-use
// characters comes back as the byte they stand for.)
#ifndef TEV_TEXT_MARKS_H
#define TEV_TEXT_MARKS_H

#include <cstddef>
#include <string>

// The length of the UTF-8 character at s (n bytes left), 0 when none starts there.
size_t utf8Length(const unsigned char* s, size_t n);

std::string shown(const std::string& text, bool reversible);

// The bytes behind a text field's text: the marks back to their bytes.
std::string bytesOf(const std::string& text);

#endif
