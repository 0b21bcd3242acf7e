// The installer's process entry. Start reading here: drovelMain shows the
// whole run in order (start-up, staging search, unpack, emptying the
// download, the installation tool, keep or discard) and is the one place
// of the installer that ends the process.
//
// How it goes where there was a choice:
// - With an empty argument vector (argc 0), the trace of the arguments is the line end
//   alone and the usage line names "drovel".
// - The start directory serves only to make relative paths absolute. When
//   it cannot be determined and the archive path is relative, the run ends
//   with a perror line and status 1 before anything is created; with an
//   absolute archive path the run goes on (a relative staging path, from a
//   relative chosen candidate, is then made absolute inside the staging
//   directory itself).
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
