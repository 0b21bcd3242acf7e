// How a dialog lays out a shown text that may be too wide for it.
#ifndef TEV_MOTIF_LINE_BREAKS_H
#define TEV_MOTIF_LINE_BREAKS_H

#include <functional>
#include <string>

// How wide a line of text is when shown, in pixels.
using TextWidth = std::function<int(const std::string& line)>;

// text (UTF-8) as it is where every line of it fits width. Otherwise each
// paragraph (paragraphs are parted by an empty line, which stays) is filled
// anew to the width of the widest line as written, at most width: its
// single line ends become blanks, and a line ends before the last blank
// that fits (the blanks there go) or after the last "/" that fits (a path
// breaks between its parts), else after as many characters as fit, and
// after one character when not even that fits; a word (up to a blank or
// after a "/") wider than a whole line is cut where the line is full, not
// taken to a line of its own first. A character is never cut.
// Only what is shown changes: the text the caller gave stays as it is.
std::string laidOut(const std::string& text, int width, const TextWidth& widthOf);

#endif
