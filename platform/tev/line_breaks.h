// Where a shown text that is too wide for a dialog breaks into lines.
#ifndef TEV_LINE_BREAKS_H
#define TEV_LINE_BREAKS_H

#include <functional>
#include <string>

// How wide a line of text is when shown, in pixels.
using TextWidth = std::function<int(const std::string& line)>;

// text (UTF-8) with a line end put in wherever a line would be wider than
// width: after the last "/" or blank that still fits where there is one
// (a path breaks between its parts), else after as many characters as fit,
// and after one character when not even that fits. A character is never
// cut; the line ends already in the text stay. Only what is shown changes:
// the text the caller gave stays as it is.
std::string brokenToFit(const std::string& text, int width, const TextWidth& widthOf);

#endif
