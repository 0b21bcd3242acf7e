// What desktops are told of a dialog: _NET_WM_PID, WM_CLIENT_MACHINE,
// _NET_WM_NAME, _NET_WM_WINDOW_TYPE_DIALOG and _NET_WM_ICON.
#ifndef TEV_MOTIF_HINTS_H
#define TEV_MOTIF_HINTS_H

#include <X11/Xlib.h>

#include <string>

void setWindowManagerHints(Display* display, Window window, const std::string& title);

#endif
