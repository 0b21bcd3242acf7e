// Keep or discard: after the installation tool has ended, the user saves
// the distribution (into /usr/dist when it is writable and passes the trust
// rule, else under a name chosen in the naming loop) or removes it. The
// dialogs and what each answer does are drovel(1)'s (DIALOGS). The rule
// that holds throughout: nothing of the distribution is removed but on
// "Remove" or "Yes, I'm sure", so a keep question closed without a button
// is asked again, and a save that cannot complete says where the files are.
// Cancel in the note of a save across file systems leaves the distribution
// whole where it was, removes a directory made for a chosen name, and asks
// the keep question again.
#ifndef DROVEL_KEEP_H
#define DROVEL_KEEP_H

#include "window/dialogs.h"
#include "installer/outcome.h"
#include "installer/paths.h"

// Asks, and saves or removes the staging directory; onlyCopy: the download
// has been emptied and the installation did not succeed, so "Remove" asks
// once more. Ends the run with its status on every way out but one: when
// the distribution has been kept under a name the user chose (notice
// shown), the run goes on, to return from the entry.
Outcome keepOrDiscard(Dialogs& dialogs, const InstallPaths& paths, bool onlyCopy);

#endif
