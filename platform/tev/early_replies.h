// What the Motif back end asks the X server before a dialog goes up, without
// a round trip each (XCB): the hints' atoms and the monitor under the pointer.
// Errors in these replies stay here; none reaches Xlib's handler.
#ifndef TEV_EARLY_REPLIES_H
#define TEV_EARLY_REPLIES_H

#include <X11/Xlib.h>

// The atoms of the dialog hints.
enum class HintAtom { pid, utf8, name, type, dialog, icon };

// Sends the requests whose answers the first dialog needs; waits for none.
// Once per display, right after it is opened.
void askEarly(Display* display);

// A hint atom (the replies to askEarly's requests are taken once, when the
// first is asked for).
Atom hintAtom(Display* display, HintAtom which);

struct MonitorArea {
    int x, y, width, height;
};

// The monitor that holds the pointer, or the whole default screen when the
// server tells of no monitors or the pointer is on none.
MonitorArea pointerMonitor(Display* display);

#endif
