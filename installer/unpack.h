// Unpacking the download into the staging directory (the current directory
// when it runs), and emptying the download once the tree is safe: the lock
// that keeps a second run out, the safe form of the unpack, the flush before
// the emptying and which file may be emptied are drovel(1)'s (DESCRIPTION).
// The download is checked twice: by path before the staging search (an
// empty, non-regular or unknown file), and again on the locked descriptor,
// for a download changed meanwhile.
// The lock is taken on the download opened for writing where the user may
// (NFS grants it only so); where the file system gives no lock at all the
// unpack goes on without it.
#ifndef DROVEL_UNPACK_H
#define DROVEL_UNPACK_H

#include <sys/stat.h>

#include "window/dialogs.h"
#include "installer/archive/feed.h"
#include "installer/outcome.h"
#include "installer/paths.h"

// The download while it is being unpacked: its open descriptor (holding the
// lock), what it was when the unpack began, what the feeder found in it, and
// whether the tree is on disk.
struct Download {
    int fd = -1;
    struct stat atStart = {};
    FeedReport fed;
    bool durable = false;
};

// How an unpack ended, decided in one place (judgeUnpack) from tar's
// status, the feeder's report and the place's free room when tar ended.
enum class UnpackEnd {
    whole,          // the distribution is in the staging directory
    damaged,        // the archive is damaged
    cut,            // the download ends before its last member
    pastAllowance,  // a member past the place's allowance: the search goes on
    placeFilled,    // the place ran out of room meanwhile: the search goes on
    fileTooLarge,   // a member is larger than this process may write
    noProcesses,    // no process could be started (the feeder, the shell, tar)
    noMemory,       // the decoder could not have the memory the format needs
    unreadable,     // a read of the download failed (Unpacked::readError)
    feederDied,     // the feeding process ended without its report
    notWritten,     // tar failed on a sound archive: it could not write (a disk error, a quota)
    tarStopped,     // tar failed before the archive's end was reached
    notStarted,     // the shell could not be started otherwise (D1)
    notAnArchive,   // the locked download is no regular file, or not decodable
    cancelled,      // the user pressed Cancel in the note
    heldElsewhere,  // another run held the download; it is that run's now
};

struct Unpacked {
    UnpackEnd end = UnpackEnd::notStarted;
    int commandResult = -1;  // what running the unpack command returned
    int readError = 0;       // unreadable: the read's errno
};

// What judgeUnpack decides from.
struct UnpackFacts {
    bool feederStarted = false;
    int startErrno = 0;      // errno where the feeder or the shell could not start
    int commandResult = -1;  // system()'s result; -1 when it did not run
    FeedEnd fed = FeedEnd::notStarted;
    bool placeFilled = false;   // free blocks or inodes at or below the allowance's line
    bool wholeArchive = false;  // the feeder read and checked the archive to its end
};
UnpackEnd judgeUnpack(const UnpackFacts& facts);

// Locks the archive and unpacks it: the feeder decodes it and feeds tar
// (feed.h), within the allowance of the place. On whole, download holds
// the lock; on every other end it is released. Cancelled removes the
// staging directory. Shows nothing but the note's progress, and the notice
// of heldElsewhere.
Unpacked unpackArchive(Dialogs& dialogs, const InstallPaths& paths, const Allowance& allowance, Download* download);

// Tells an unpack that ended neither whole nor in a way the search goes on
// from (pastAllowance, placeFilled) and ends the run with status 1: an
// empty staging directory is removed, one that holds part of a tree stays
// and the notice says where. Cancelled and heldElsewhere end without a
// further notice.
Outcome tellUnpackEnd(Dialogs& dialogs, const InstallPaths& paths, const Unpacked& unpacked);

// Whether another run holds the download's lock now (it is unpacking it);
// asked before the note is posted. A run that takes the lock between this
// and the unpack is waited for there.
bool heldByAnotherRun(const std::string& archive);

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
