// The installer's process entry. Start reading here: drovelMain shows the
// whole run in order (start-up, staging search, unpack, emptying the
// download, the installation tool, keep or discard) and is the one place
// of the installer that ends the process.
#ifndef DROVEL_ENTRY_H
#define DROVEL_ENTRY_H

#include "window/dialogs.h"

// Runs the installer, its dialogs opened by openDialogs; returns 0 only when
// the distribution was kept under a name the user chose, after destroying
// the window, then the application object. Every other way out ends the
// process with exit(), the window and the application object left in
// place. (The framework also ends the process where it cannot go on: a
// display that cannot be opened or that goes away.)
int drovelMain(int argc, char** argv, DialogOpener openDialogs);

#endif
