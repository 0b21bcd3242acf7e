// A note's progress, drawn by the child process that does the work behind
// it, on an X connection of the child's own (Xlib only, on one thread of
// the child that the reporter starts), into the area the note keeps under
// its text: a bar (the fraction shown, redrawn at most ten times a
// second), a Cancel button (a window of the child's own) and the time left
// (motif_time_left.h). Cancel is pressed by a click on the button or by Escape
// while the note has the focus (the child's window then takes it inside
// the note). When the work is over the bar stays drawn
// as it last was, as the area's background, without the button. Once
// Cancel is pressed, the note's message says "Cancelling ... please wait"
// in its place, without bar or button, and stays so after the child has
// ended (drawn as the backgrounds of the note's windows), until the note
// is taken down; where the Cancel came too late, the note is as before. Where the
// child cannot open the display, nothing is drawn and Cancel never comes.
// The work never waits for the display: its end waits at most half a
// second for the last picture, and none where the display does not answer
// or has gone.
#ifndef TEV_MOTIF_PROGRESS_H
#define TEV_MOTIF_PROGRESS_H

#include <X11/Xlib.h>

#include <string>

#include "platform/tev/tev.h"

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

TevProgress* newMotifProgress(const ProgressPlace& place);

#endif
