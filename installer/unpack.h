// Unpacking the download into the staging directory (the current directory
// when it runs), and emptying the download once the tree is safe.
//
// Decisions:
// - An archive that is no regular file (a FIFO, a directory, a device) is
//   refused like one that tar cannot unpack, without running tar.
// - Before the archive is emptied, the unpacked tree is made durable
//   (syncfs on the staging file system): from then on it is the only copy.
//   When the flush reports an error, the archive is left as it is.
#ifndef DROVEL_UNPACK_H
#define DROVEL_UNPACK_H

#include "dialogs.h"
#include "outcome.h"
#include "paths.h"

// Runs the unpack command. Goes on when it succeeded; otherwise shows why
// (the command could not be started, or tar failed) and ends with status 1,
// the archive untouched and the staging directory left as it is.
Outcome unpackArchive(Dialogs& dialogs, const InstallPaths& paths);

// Leaves the staging directory for "/tmp" and truncates the archive to
// length 0 once the unpacked tree is on disk. Nothing is reported.
void emptyArchive(const InstallPaths& paths);

#endif
