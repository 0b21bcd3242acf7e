// The installer's process entry; start reading at drovelMain, the whole run
// in order.
#ifndef DROVEL_ENTRY_H
#define DROVEL_ENTRY_H

#include "window/dialogs.h"

// Runs the installer; returns 0, the window and the application object
// destroyed, only when the distribution was kept under a chosen name. Every
// other way out ends the process with exit().
int drovelMain(int argc, char** argv, DialogOpener openDialogs);

#endif
