// Keep or discard, once the installation tool has ended (drovel(1), "The
// save").
#ifndef DROVEL_KEEP_H
#define DROVEL_KEEP_H

#include "dialogs.h"
#include "outcome.h"
#include "paths.h"

// Asks, and saves or removes the staging directory; onlyCopy: the download
// has been emptied and the installation did not succeed, so "Remove" asks
// once more. Ends the run with its status on every way out but one: when
// the distribution has been kept under a name the user chose (notice
// shown), the run goes on, to return from the entry.
Outcome keepOrDiscard(Dialogs& dialogs, const InstallPaths& paths, bool onlyCopy);

#endif
