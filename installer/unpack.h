// Unpacking the download into the staging directory (drovel(1), "The
// unpack" and "The lock"), and emptying it afterwards ("The emptying").
#ifndef DROVEL_UNPACK_H
#define DROVEL_UNPACK_H

#include <sys/stat.h>

#include "window/dialogs.h"
#include "installer/archive/feed.h"
#include "installer/outcome.h"
#include "installer/paths.h"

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

// Locks and checks the archive again, and unpacks it into the current
// (staging) directory within allowance; only whole keeps the lock.
Unpacked unpackArchive(Dialogs& dialogs, const InstallPaths& paths, const Allowance& allowance, Download* download);

// Tells an unpack's end that stops the run, and ends it (1).
Outcome tellUnpackEnd(Dialogs& dialogs, const InstallPaths& paths, const Unpacked& unpacked);

// Whether another run holds the download's lock now; asked before the note
// is posted (one that takes it later is waited for in unpackArchive).
bool heldByAnotherRun(const std::string& archive);

// Ends the run (1) with its notice on a download that is empty, no regular
// file, or of no format drovel decodes (one that cannot be opened goes on).
Outcome checkDownload(Dialogs& dialogs, const std::string& archive);

// Goes to "/tmp", empties the archive where "The emptying" allows, and
// releases the lock; whether it was emptied.
bool emptyArchive(const InstallPaths& paths, Download* download);

// Goes to "/tmp" and releases the lock, the archive left whole.
void keepArchive(Download* download);

#endif
