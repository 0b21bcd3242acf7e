// Text handed to Motif and read back ("as shown": UTF-8, motif_text_marks.h).
#ifndef TEV_MOTIF_TEXT_H
#define TEV_MOTIF_TEXT_H

#include <Xm/Xm.h>

#include <functional>
#include <string>

// An XmString of text that is already as it is shown (the caller frees it).
XmString xmString(const std::string& text);

// Sets an XmString resource to text that is already as it is shown.
void setXmStringBytes(Widget w, const char* resource, const std::string& text);

// Sets an XmString resource to text as it is shown: UTF-8.
void setXmString(Widget w, const char* resource, const std::string& text);

// What s shows.
std::string textOf(XmString s);

// How wide text is in the label's fonts, in pixels.
int widthOf(Widget label, const std::string& text);

// Calls use with w's first rendition and its tag, where it has one.
void withFirstRendition(Widget w, const std::function<void(XmRendition rendition, const char* tag)>& use);

// The font of w's first rendition: an Xft pattern (fontconfig's name form)
// or a core font's name; empty where none.
struct TextFont {
    bool xft = false;
    std::string name;
};
TextFont fontOf(Widget w);

#endif
