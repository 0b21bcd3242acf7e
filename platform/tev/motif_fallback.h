// Text drawn in every script a font on the machine covers. A widget's
// first rendition is its font (an Xft one); where that font lacks a
// character, the character is drawn in the first font of fontconfig's
// order for that font (FcFontSort of its pattern) whose charset has it, in
// a rendition of that font's family at the font's own size added to the
// widget's render table (so that it follows the display's Xft.dpi as the
// font does). A character that no font has stays in the first font, which
// draws its missing glyph. Right-to-left runs are shown in their own order
// within each line (the Unicode bidirectional algorithm, the line's base
// direction left to right, so that the parts of a path keep their order),
// Arabic in its presentation forms. Text is as shown (motif_text_marks.h).
#ifndef TEV_MOTIF_FALLBACK_H
#define TEV_MOTIF_FALLBACK_H

#include <Xm/Xm.h>

#include <string>

// Each line of text (lines parted by "\n") in its visual order.
std::string visualText(const std::string& text);

// The XmString that draws text in w (its lines in visual order, or as
// they are with Order::logical, each character in the font that has it);
// w's render table gains the renditions it needs. The caller frees it.
// The chooser's lists keep the logical order: Motif copies a picked entry's
// text into the selection field, which must hold the entry's own bytes.
enum class Order { visual, logical };
XmString drawnString(Widget w, const std::string& text, Order order = Order::visual);

// Sets the XmString resource of holder to text drawn in w (holder's child
// that draws the resource, or holder itself).
void setDrawnString(Widget holder, const char* resource, Widget w, const std::string& text);

// How wide text is when drawn in w, in pixels.
int drawnWidth(Widget w, const std::string& text);

// A text field, which draws in one font only, takes the first font of its
// order that has every character of its text, again whenever the text
// changes; its text keeps its logical order.
void followTextWithFont(Widget field);

#endif
