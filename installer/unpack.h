// Unpacking the download into the staging directory (drovel(1), "The
// unpack" and "The lock"), and emptying it afterwards ("The emptying").
#ifndef DROVEL_UNPACK_H
#define DROVEL_UNPACK_H

#include <sys/stat.h>

#include "dialogs.h"
#include "feed.h"
#include "outcome.h"
#include "paths.h"

// The download while it is unpacked: its descriptor (holding the lock), its
// state at the start, the feeder's report, whether the tree is on disk.
struct Download {
    int fd = -1;
    struct stat atStart = {};
    FeedReport fed;
    bool durable = false;
};

// How an unpack ended, decided by judgeUnpack alone.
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

// Locks the archive, checks it again, and unpacks it into the current
// directory (the staging directory) within allowance. On whole download
// keeps the lock, else it is released; cancelled removes the staging
// directory. Shows only the note's progress and heldElsewhere's notice.
Unpacked unpackArchive(Dialogs& dialogs, const InstallPaths& paths, const Allowance& allowance, Download* download);

// Tells an unpack that ended neither whole nor so that the search goes on,
// and ends the run with status 1 (cancelled and heldElsewhere silently).
Outcome tellUnpackEnd(Dialogs& dialogs, const InstallPaths& paths, const Unpacked& unpacked);

// Whether another run holds the download's lock now; asked before the note
// is posted (one that takes it later is waited for in unpackArchive).
bool heldByAnotherRun(const std::string& archive);

// Before the staging search: a download that is empty, no regular file, or
// of no format drovel decodes gets its notice and ends the run (1). One
// that cannot be opened goes on (the search says why).
Outcome checkDownload(Dialogs& dialogs, const std::string& archive);

// Leaves the staging directory for "/tmp", empties the archive where
// drovel(1)'s "The emptying" allows, and releases the lock. Returns whether
// it was emptied.
bool emptyArchive(const InstallPaths& paths, Download* download);

// Leaves the staging directory for "/tmp" and releases the lock, the
// archive left whole.
void keepArchive(Download* download);

#endif
