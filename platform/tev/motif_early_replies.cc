#include "platform/tev/motif_early_replies.h"

#include <X11/Xlib-xcb.h>
#include <xcb/randr.h>

#include <cstdlib>
#include <cstring>

namespace {

const int hintAtomCount = 6;  // in HintAtom's order
const char* const hintAtomNames[hintAtomCount] = {
    "_NET_WM_PID", "UTF8_STRING", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_ICON"};

bool asked = false;
xcb_intern_atom_cookie_t atomCookies[hintAtomCount];
Atom atoms[hintAtomCount];
bool atomsTaken = false;
bool randrVersionSent = false;

}  // namespace

void askEarly(Display* display) {
    if (asked) return;
    asked = true;
    xcb_connection_t* c = XGetXCBConnection(display);
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    for (int i = 0; i < hintAtomCount; i++)
        atomCookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(hintAtomNames[i])), hintAtomNames[i]);
    xcb_flush(c);
}

Atom hintAtom(Display* display, HintAtom which) {
    if (atomsTaken) return atoms[static_cast<int>(which)];
    askEarly(display);
    xcb_connection_t* c = XGetXCBConnection(display);
    for (int i = 0; i < hintAtomCount; i++) {
        xcb_generic_error_t* error = nullptr;
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, atomCookies[i], &error);
        atoms[i] = reply ? reply->atom : None;
        free(reply);
        free(error);
    }
    atomsTaken = true;
    return atoms[static_cast<int>(which)];
}

MonitorArea pointerMonitor(Display* display) {
    askEarly(display);
    xcb_connection_t* c = XGetXCBConnection(display);
    Window root = DefaultRootWindow(display);
    Screen* screen = DefaultScreenOfDisplay(display);
    MonitorArea whole = {0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};

    // The extension's reply came long ago, at the start: no wait here.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    bool haveRandr = randr && randr->present;
    xcb_query_pointer_cookie_t pointerCookie = xcb_query_pointer(c, static_cast<xcb_window_t>(root));
    xcb_randr_get_monitors_cookie_t monitorsCookie = {};
    if (haveRandr) {
        // The version the client speaks goes first, as the protocol asks;
        // its answer is not needed (an old server fails the next request).
        if (!randrVersionSent) {
            xcb_discard_reply(c, xcb_randr_query_version(c, 1, 5).sequence);
            randrVersionSent = true;
        }
        monitorsCookie = xcb_randr_get_monitors(c, static_cast<xcb_window_t>(root), 1);
    }

    xcb_generic_error_t* error = nullptr;
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, pointerCookie, &error);
    free(error);
    int x = pointer ? pointer->root_x : 0, y = pointer ? pointer->root_y : 0;
    free(pointer);
    if (!haveRandr) return whole;

    error = nullptr;
    xcb_randr_get_monitors_reply_t* monitors = xcb_randr_get_monitors_reply(c, monitorsCookie, &error);
    free(error);
    MonitorArea found = whole;
    if (monitors) {
        for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(monitors); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            if (x >= m->x && x < m->x + m->width && y >= m->y && y < m->y + m->height) {
                found = {m->x, m->y, m->width, m->height};
                break;
            }
        }
        free(monitors);
    }
    return found;
}
