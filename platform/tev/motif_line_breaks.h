// How a dialog lays out a shown text that may be too wide for it.
#ifndef TEV_MOTIF_LINE_BREAKS_H
#define TEV_MOTIF_LINE_BREAKS_H

#include <functional>
#include <string>

// How wide a line of text is when shown, in pixels.
using TextWidth = std::function<int(const std::string& line)>;

// text (UTF-8) as it is where every line fits width; else each paragraph
// filled anew to at most width, breaking at a blank or after a "/", else
// between characters (how: docs/design.md). A character is never cut.
std::string laidOut(const std::string& text, int width, const TextWidth& widthOf);

#endif
