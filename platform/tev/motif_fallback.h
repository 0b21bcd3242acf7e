// Text drawn in every script a font on the machine covers, right-to-left runs
// in their own order within each line (how: docs/design.md). Text is as shown
// (motif_text_marks.h).
#ifndef TEV_MOTIF_FALLBACK_H
#define TEV_MOTIF_FALLBACK_H

#include <Xm/Xm.h>

#include <string>

// Each line of text (lines parted by "\n") in its visual order.
std::string visualText(const std::string& text);

// The XmString that draws text in w, each character in a font that has it
// (w's render table gains them); the caller frees it.
enum class Order { visual, logical };
XmString drawnString(Widget w, const std::string& text, Order order = Order::visual);

// Sets holder's XmString resource to text drawn in w (holder or its child).
void setDrawnString(Widget holder, const char* resource, Widget w, const std::string& text);

// How wide text is when drawn in w, in pixels.
int drawnWidth(Widget w, const std::string& text);

// A text field (one font only) takes, whenever its text changes, the first
// font that has every character of it.
void followTextWithFont(Widget field);

#endif
