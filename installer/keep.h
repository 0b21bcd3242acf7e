// Keep or discard, once the installation tool has ended (drovel(1), "The
// save").
#ifndef DROVEL_KEEP_H
#define DROVEL_KEEP_H

#include "window/dialogs.h"
#include "installer/outcome.h"
#include "installer/paths.h"

// Asks, and saves or removes the staging directory (onlyCopy: "Remove" asks
// once more). Ends the run, but where it was kept under a chosen name.
Outcome keepOrDiscard(Dialogs& dialogs, const InstallPaths& paths, bool onlyCopy);

#endif
