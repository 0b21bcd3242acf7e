// What window managers and desktops are told of a dialog, on its shell's
// window: _NET_WM_PID, WM_CLIENT_MACHINE, _NET_WM_NAME (UTF-8),
// _NET_WM_WINDOW_TYPE_DIALOG and an icon (_NET_WM_ICON: a box, the
// distribution, on blue). The atoms come from motif_early_replies.h.
#ifndef TEV_MOTIF_HINTS_H
#define TEV_MOTIF_HINTS_H

#include <X11/Xlib.h>

#include <string>

void setWindowManagerHints(Display* display, Window window, const std::string& title);

#endif
