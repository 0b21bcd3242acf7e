// Text for Motif, which takes UTF-8, from bytes that may be no UTF-8 (a
// path of an old file system, in Latin-1), and back.
//
// Every dialog draws a byte that starts no valid UTF-8 character (a stray
// continuation, an overlong form, a surrogate, past U+10FFFF) as U+FFFD,
// the replacement character, the file chooser's lists and fields as well
// as the texts of questions and notices (the dialogs' font has a glyph
// for it, a visible mark, which no character kept apart for a byte has;
// decided so that a name looks the same wherever it is shown). A path the
// chooser shows stands for its bytes through the file system: a part of it
// that holds U+FFFD names the entry of its directory that is shown so.
// Where two entries of one directory look alike so (their names differ
// only in such bytes), the one on the first path the dialog offered that
// holds one of them is taken (the chooser offers first what was picked in
// its lists), else the first in byte order.
#ifndef TEV_MOTIF_TEXT_MARKS_H
#define TEV_MOTIF_TEXT_MARKS_H

#include <cstddef>
#include <string>
#include <vector>

// The length of the UTF-8 character at s (n bytes left), 0 when none starts there.
size_t utf8Length(const unsigned char* s, size_t n);

// text in UTF-8, each byte that is no UTF-8 U+FFFD.
std::string shown(const std::string& text);

// The path (bytes) that text, a path as shown, stands for; offered are
// paths (bytes) the dialog offered, the first first. A part that holds
// U+FFFD and names no entry stays as it is.
std::string pathBytes(const std::string& text, const std::vector<std::string>& offered);

#endif
