// A note's progress drawn by the child process that does the work, on an X
// connection of its own: a bar, a Cancel button and the time left under the
// note's text (drovel(1), DIALOGS). The work never waits for the display.
#ifndef TEV_MOTIF_PROGRESS_H
#define TEV_MOTIF_PROGRESS_H

#include <X11/Xlib.h>

#include <string>

#include "platform/tev/tev.h"

// The note's text as shown, a property of its shell (UTF8_STRING).
extern const char* const noteTextProperty;

// What the child needs to draw into the note.
struct ProgressPlace {
    std::string display;  // the display's name
    Window area = None;   // the note's area for the bar
    Window shell = None;  // the note's shell: its focus is the note's
    unsigned int width = 0, height = 0;
    unsigned long background = 0, foreground = 0, topShadow = 0, bottomShadow = 0;
    double scale = 1;  // of the display's DPI
    // The note's text font (TextFont, motif_text.h).
    bool xftFont = false;
    std::string font;
    // The message box, its kept picture (or None), where its message is.
    Window box = None;
    Pixmap boxPicture = None;
    int messageX = 0, messageY = 0, textX = 0;
    unsigned int messageWidth = 0, messageHeight = 0;
};

// Cancel: its button or Escape in the note; the note then says "Cancelling
// ... please wait" until taken down. No display for the child: nothing is
// drawn, no Cancel. The work's end waits half a second at most.
TevProgress* newMotifProgress(const ProgressPlace& place);

#endif
