// The installer's dialogs on the framework: the opener that main hands to
// drovelMain.
#ifndef DROVEL_WINDOW_DIALOGS_H
#define DROVEL_WINDOW_DIALOGS_H

#include "dialogs.h"

// Opens the installer's window (the framework's application object of the
// class "floxen" and the one window "drovel", titled "Floxen"); argc and
// argv go to the toolkit. A display that cannot be opened ends the process
// (status 1, one line on standard error: the framework's own way out, as
// it cannot go on without one). Destroying the result destroys the window,
// then the application object.
std::unique_ptr<Dialogs> openDialogs(int* argc, char** argv);

#endif
