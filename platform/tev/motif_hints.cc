#include "platform/tev/motif_hints.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <vector>

#include "platform/tev/motif_early_replies.h"
#include "platform/tev/motif_text_marks.h"

namespace {

// A 32x32 icon for the window manager: a box (the distribution) on blue.
std::vector<long> iconPixels() {
    const int size = 32;
    std::vector<long> pixels = {size, size};
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            bool edge = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
            bool box = x >= 8 && x < 24 && y >= 10 && y < 26;
            bool lid = x >= 6 && x < 26 && y >= 7 && y < 11;
            unsigned long argb = edge ? 0xff1f3a5fUL : lid ? 0xffc8a060UL : box ? 0xffe0b878UL : 0xff4682b4UL;
            pixels.push_back(static_cast<long>(argb));
        }
    }
    return pixels;
}

std::vector<long> icon;  // iconPixels, made once

}  // namespace

void setWindowManagerHints(Display* display, Window window, const std::string& title) {
    long pid = getpid();
    XChangeProperty(display, window, hintAtom(display, HintAtom::pid), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    char* hostList[] = {host};
    XTextProperty machine;
    if (XStringListToTextProperty(hostList, 1, &machine)) {
        XSetWMClientMachine(display, window, &machine);
        XFree(machine.value);
    }
    std::string name = shown(title);
    XChangeProperty(display, window, hintAtom(display, HintAtom::name), hintAtom(display, HintAtom::utf8), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(name.data()),
                    static_cast<int>(name.size()));
    Atom dialog = hintAtom(display, HintAtom::dialog);
    XChangeProperty(display, window, hintAtom(display, HintAtom::type), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    if (icon.empty()) icon = iconPixels();
    XChangeProperty(display, window, hintAtom(display, HintAtom::icon), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}
