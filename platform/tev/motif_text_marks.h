// Text for Motif, which takes UTF-8, from bytes that may be no UTF-8, and
// back: such a byte shows as U+FFFD (drovel(1), DIALOGS), and a path shown so
// stands for its bytes through the file system.
#ifndef TEV_MOTIF_TEXT_MARKS_H
#define TEV_MOTIF_TEXT_MARKS_H

#include <cstddef>
#include <string>
#include <vector>

// The length of the UTF-8 character at s (n bytes left), 0 when none starts there.
size_t utf8Length(const unsigned char* s, size_t n);

// text in UTF-8, each byte that is no UTF-8 U+FFFD.
std::string shown(const std::string& text);

// The path (bytes) that text, a path as shown, stands for: a part with
// U+FFFD names the entry shown so, of look-alikes the one on the first of
// offered (paths the dialog offered), else the first in byte order.
std::string pathBytes(const std::string& text, const std::vector<std::string>& offered);

#endif
