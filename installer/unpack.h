// Unpacking the download into the staging directory (the current directory
// when it runs), and emptying the download once the tree is safe.
//
// How it goes where there was a choice:
// - An archive that is empty, no regular file (a FIFO, a directory, a
//   device) or of no known format is told before the staging search; one of
//   a format that drovel does not decode (lzip, lzop, compress) is refused
//   there like one that tar cannot unpack. The unpack checks the first two
//   again on the locked file, for a download changed meanwhile.
// - From the start of the unpack until the archive is emptied, the run holds
//   an advisory lock (flock) on it: a second run on the same download (a
//   double click) waits there, with the note up; then it removes its staging
//   directory (still empty), says that another run has unpacked the
//   download, and ends with status 1. It never installs the download again,
//   not even one given through a symbolic link (which is never emptied).
//   The lock is taken on the download opened for writing where the user may
//   write it (an NFS server grants it only so). Where the file system gives
//   no lock at all (no lock service, a read-only download on NFS), the
//   unpack goes on without it: refusing would make every download there
//   unusable, and the emptying still checks that the download is the one
//   unpacked and unchanged.
// - The unpack is the standard safe form for a downloaded archive: owners
//   are not restored, modes are limited by the umask, existing directories
//   keep their owner and mode (a "./" member of mode 0777 does not open the
//   staging directory to everyone). Device and FIFO members never reach tar
//   (feed.h); as root tar runs without the right to make device nodes, and
//   after the unpack, whatever its outcome, a walk that misses nothing
//   (tree_walk.h) removes any device node, FIFO or socket. tar itself
//   clears set-user-ID and set-group-ID bits (--no-same-permissions).
//   While tar runs the staging directory is the owner's alone (mode 0700);
//   it gets back the mode that the staging search gave it.
// - A place can fill up while the unpack runs (another run, another user,
//   another workstation on a shared /usr/dist): when tar fails on a whole
//   stream and less than 1 MiB is left there for the user, the place had
//   too little room after all, as for an unpack past its allowance: what
//   was written is no distribution, and the search goes on. (No tar error
//   other than a full place leaves that little room but by chance; then
//   the next place tells the real fault.)
// - Before the archive is emptied, the unpacked tree is made durable
//   (syncfs on the staging file system): from then on it is the only copy.
//   When the flush reports an error, the archive is left as it is.
// - Only the file that was unpacked is emptied, and only its own name: the
//   archive is emptied when the path, not followed if it is a symbolic
//   link, still names a regular file with a single link, of the same device
//   and inode as the one unpacked, and that file's size and modification
//   time are those it had when the unpack began. Otherwise (a download still
//   being written, one renamed over it, a link to it under another name) it
//   is left whole, without a message.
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
// part of a tree stays and the notice says where.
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
