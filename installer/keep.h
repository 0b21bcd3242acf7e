// Keep or discard: after the installation tool has ended, the user saves
// the distribution (into /usr/dist when it is writable, else under a name
// chosen in the naming loop) or removes it.
//
// How it goes where there was a choice:
// - The naming loop preselects the absolute staging path, so that accepting
//   it unchanged keeps the staging directory where it is. A relative path
//   typed into the chooser is taken relative to the directory the chooser
//   showed (the one that holds the staging directory), and the final notice
//   names the absolute path. An empty selection names nothing: "Can't make
//   that directory", and the chooser again.
// - Two paths are the same directory when device and inode both match, and
//   only when both exist (a symbolic link to the staging directory is the
//   staging directory).
// - A chosen place is refused, with a notice and the chooser again, when it
//   lies inside the staging directory ("Can't make that directory": the
//   distribution cannot move into itself), or when other users can change
//   it (trust.h): an existing directory, or for a new name the directory
//   that will hold it ("Other users can change that directory").
// - A /usr/dist that other users can change counts as one that cannot be
//   written: the keep question names the staging directory, and Save keeps
//   it under a chosen name.
// - A chosen directory that exists keeps what it holds: no entry of it is
//   replaced; what could not be moved stays in the staging directory and the
//   notice says so. /usr/dist keeps the merge that saving there means.
// - "Save" when the staging directory no longer exists (the installation
//   tool removed it) says so and ends with status 1.
// - Nothing of the distribution is lost on any way out but "Remove" or
//   "Yes, I'm sure": the download is emptied before the keep question, so
//   a keep question closed without a button (Escape, the window manager) is
//   asked again, never taken as "Remove"; a move into /usr/dist that could not be started ends
//   with status 1 and no message; one that left entries behind, or a move to
//   a chosen name that failed, leaves the staging directory in place, says in
//   a notice where the files are, and ends with status 1. "Remove" that
//   could not remove everything (an entry of another user's, a mount) says
//   so, status 1; a save whose copy is whole but whose first copy could not
//   be removed says that, status 1.
// - Cancel in the note of a save across file systems (dirops.h) leaves the
//   distribution whole where it was, removes a directory made for a chosen
//   name, and asks the keep question again.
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
