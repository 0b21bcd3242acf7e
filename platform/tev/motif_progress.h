// A note's progress drawn by the child process that does the work, on an X
// connection of its own: a bar, a Cancel button and the time left under the
// note's text (drovel(1), DIALOGS). The work never waits for the display.
#ifndef TEV_MOTIF_PROGRESS_H
#define TEV_MOTIF_PROGRESS_H

#include <X11/Xlib.h>

#include <string>

#include "tev.h"

// The note's text as shown, on its shell (UTF8_STRING): the message, and
// the Cancel's text once Cancel is pressed.
extern const char* const noteTextProperty;

// What the child needs to draw into the note, taken from the application's
// connection.
struct ProgressPlace {
    std::string display;  // the display's name
    Window area = None;   // the note's area for the bar
    Window shell = None;  // the note's shell: its focus is the note's
    unsigned int width = 0, height = 0;
    unsigned long background = 0, foreground = 0, topShadow = 0, bottomShadow = 0;
    double scale = 1;  // of the display's DPI
    // The note's text font (motif_text.h's TextFont): the label and the
    // time left are drawn in it.
    bool xftFont = false;
    std::string font;
    // The message box, the picture it is kept painted from (or None), and
    // where its message is in it: the text starts textX from the left.
    Window box = None;
    Pixmap boxPicture = None;
    int messageX = 0, messageY = 0, textX = 0;
    unsigned int messageWidth = 0, messageHeight = 0;
};

// Cancel is a click on its button or Escape while the note has the focus;
// then the note says "Cancelling ... please wait" until it is taken down
// (as before where the Cancel came too late). Where the child cannot open
// the display nothing is drawn and Cancel never comes; the work's end
// waits at most half a second for the last picture.
TevProgress* newMotifProgress(const ProgressPlace& place);

#endif
