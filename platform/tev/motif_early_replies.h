// What the Motif back end asks the X server about before a dialog goes up:
// the atoms of the window-manager hints and the monitor under the pointer.
//
// Asked through the display's XCB connection, so that requests go out
// together and are answered in one wait: the atoms and the RandR
// extension's presence are asked for as soon as the display is open
// (askEarly) and their replies are taken when the first dialog needs them,
// by which time they have come; the pointer and the monitors are asked
// together before each dialog. Errors in these replies stay here (a server
// without RandR 1.5 gives the whole screen); none reaches Xlib's handler.
#ifndef TEV_MOTIF_EARLY_REPLIES_H
#define TEV_MOTIF_EARLY_REPLIES_H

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
