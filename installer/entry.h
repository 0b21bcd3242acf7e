// The installer's process entry; start reading at drovelMain, the whole run
// in order.
#ifndef DROVEL_ENTRY_H
#define DROVEL_ENTRY_H

#include "dialogs.h"

// Runs the installer, its dialogs opened by openDialogs; returns 0 only when
// the distribution was kept under a name the user chose, after destroying
// the window, then the application object. Every other way out ends the
// process with exit(), the window and the application object left in
// place. (The framework also ends the process where it cannot go on: a
// display that cannot be opened or that goes away.)
int drovelMain(int argc, char** argv, DialogOpener openDialogs);

#endif
