// Round trip of a help request to a server that owns the selection, against
// a bare Xlib program doing the same XGetSelectionOwner + XChangeProperty +
// XSync. Prints both times per request and their ratio.
//
//   help_roundtrip [REQUESTS]   (on $DISPLAY; default 5000 requests)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helpclient/qelhelp.h"

static double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    int requests = argc > 1 ? atoi(argv[1]) : 5000;
    Display* server = XOpenDisplay(nullptr);
    Display* client = XOpenDisplay(nullptr);
    if (!server || !client) return 1;
    Window owner = XCreateSimpleWindow(server, DefaultRootWindow(server), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(server, XInternAtom(server, "QEL_HELP_SERVER", False), owner, CurrentTime);
    XSync(server, False);

    QelHelpInit(client, "bench", ",");
    const std::string text =
        "client=\"bench\" command=\"view\" book=\"guide\" keyvalue=\"intro\" separator=\",\" "
        "user_data=\"\" title=\"bench\" subsys=\"\"";
    Display* bare = client;
    Atom selection = XInternAtom(bare, "QEL_HELP_SERVER", False);
    Atom property = XInternAtom(bare, "QEL_HELP_REQUEST", False);
    double best[2] = {1e9, 1e9};
    // Rounds alternate which side goes first; the best round of each counts.
    for (int round = 0; round < 10; round++) {
        for (int side = 0; side < 2; side++) {
            bool client = (round + side) % 2 == 0;
            double t0 = now();
            if (client) {
                for (int i = 0; i < requests; i++)
                    if (QelHelpMsg("intro", "guide", nullptr) != 1) return 1;
            } else {
                for (int i = 0; i < requests; i++) {
                    Window w = XGetSelectionOwner(bare, selection);
                    XChangeProperty(bare, w, property, property, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1);
                    XSync(bare, False);
                }
            }
            double t = now() - t0;
            if (t < best[client ? 0 : 1]) best[client ? 0 : 1] = t;
        }
    }
    printf("requests per round: %d (best of 10 rounds, alternating)\n", requests);
    printf("QelHelpMsg:  %.2f us per request\n", best[0] / requests * 1e6);
    printf("bare Xlib:   %.2f us per request\n", best[1] / requests * 1e6);
    printf("ratio:       %.3f (goal: at most 1.2)\n", best[0] / best[1]);
    return 0;
}
