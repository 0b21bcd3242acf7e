// What the Motif back end asks the X server before a dialog goes up, without
// a round trip each (XCB): the hints' atoms and the monitor under the pointer.
// Errors in these replies stay here; none reaches Xlib's handler.
#ifndef TEV_MOTIF_EARLY_REPLIES_H
#define TEV_MOTIF_EARLY_REPLIES_H

#include <X11/Xlib.h>

// The atoms of the dialog hints.
enum class HintAtom { pid, utf8, name, type, dialog, icon };

// Sends the first dialog's requests, waiting for none; once, at opening.
void askEarly(Display* display);

// A hint atom (askEarly's replies are taken at the first ask).
Atom hintAtom(Display* display, HintAtom which);

struct MonitorArea {
    int x, y, width, height;
};

// The monitor under the pointer, else the whole default screen.
MonitorArea pointerMonitor(Display* display);

#endif
