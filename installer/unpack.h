// Unpacking the download into the staging directory (the current directory
// when it runs), and emptying the download once the tree is safe: the lock
// that keeps a second run out, the safe form of the unpack, the flush before
// the emptying and which file may be emptied are drovel(1)'s (DESCRIPTION).
// The download is checked twice: by path before the staging search (an
// empty, non-regular or unknown file), and again on the locked descriptor,
// for a download changed meanwhile.
// The lock is taken on the download opened for writing where the user may
// (NFS grants it only so); where the file system gives no lock at all the
// unpack goes on without it. A tar that fails on a whole stream with less
// than 1 MiB left in the place means the place filled up meanwhile: as for
// an unpack past its allowance, the search goes on.
#ifndef DROVEL_UNPACK_H
#define DROVEL_UNPACK_H

#include <sys/stat.h>

#include "dialogs.h"
#include "feed.h"
#include "outcome.h"
#include "paths.h"

// The download while it is being unpacked: its open descriptor (holding the
// lock), what it was when the unpack began, what the feeder found in it, and
// whether the tree is on disk.
struct Download {
    int fd = -1;
    struct stat atStart = {};
    FeedReport fed;
    bool durable = false;
};

// Locks the archive and unpacks it: the feeder decodes it and feeds tar
// (feed.h), within the allowance of the place. Goes on when it succeeded
// (download holds the lock then), and also when the archive held more than
// the allowance or the place filled up (download->fed.end is refused, the
// lock released: the staging directory holds no distribution). Otherwise shows why (the
// command could not be started, the archive is damaged or of a format
// drovel does not decode, or tar failed) and ends with status 1, the
// archive untouched; an empty staging directory is removed, one that holds
// part of a tree stays and the notice says where. An unpack stopped by
// Cancel in the note (feed.h) removes its staging directory and ends the
// run with status 1, without a notice.
Outcome unpackArchive(Dialogs& dialogs, const InstallPaths& paths, const Allowance& allowance, Download* download);

// Before the staging search: a download that is empty (an earlier run's
// mark), no regular file, or of no format drovel knows (a saved web page),
// or of one it does not decode, gets its notice and ends the run with
// status 1; nothing has been created. One that cannot be opened goes on
// (the search says why).
Outcome checkDownload(Dialogs& dialogs, const std::string& archive);

// Leaves the staging directory for "/tmp", empties the archive (truncated to
// length 0) when the rules above allow it, and releases the lock. Returns
// whether it was emptied; nothing is reported.
bool emptyArchive(const InstallPaths& paths, Download* download);

// Leaves the staging directory for "/tmp" and releases the lock, the
// archive left whole (nothing will be installed from the unpacked copy).
void keepArchive(Download* download);

#endif
