// The staging search: finding a directory with room for the unpacked
// archive, and creating and entering a fresh staging directory in it.
// Candidates, in order: /usr/dist (its failures are traced only), the
// directory that holds the archive, then directories that the user picks;
// each absolute, and, once it passes the trust rule (trust.h), used as the
// rule resolved it. The room test and the unpack's allowance are drovel(1)'s
// (DESCRIPTION): the size comes from expanded_size.h, the allowance goes to
// feed.h, and what an unpack that went past it found is what the test takes
// from then on, while the archive is unchanged.
// A staging directory made that is not the user's (root on an NFS export
// that squashes root gets one of nobody's) is removed again: the place
// counts as one that cannot be written.
#ifndef DROVEL_STAGING_H
#define DROVEL_STAGING_H

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstdint>
#include <string>

#include "window/dialogs.h"
#include "installer/archive/expanded_size.h"
#include "installer/archive/feed.h"
#include "installer/outcome.h"
#include "installer/paths.h"

// True when the free space bfree * bsize (exact, no wrap-around), as a
// double, is strictly greater than archiveSize * 1.3.
bool hasRoom(int64_t archiveSize, uint64_t bfree, uint64_t bsize);

// bfree * bsize in decimal, exact.
std::string freeSpaceText(uint64_t bfree, uint64_t bsize);

// The allocation unit a member's data are charged in, in bytes: what a small
// file written in the place took (probed, st_blocks * 512; 0 when that
// could not be learnt), or else the file system's block where that is one
// (not on NFS, where it is the transfer size), or else 4096.
uint64_t allocationUnit(uint64_t probed, uint64_t fsBlock);

// What the unpack may write into a place whose statfs is fs, in blocks of
// unit: its free room and inodes / 1.3, and the stream up to 1.3 times the
// size e where that size is one the archive records (or one that was
// counted); the lines below which the place filled up.
Allowance allowanceFor(const Expansion& e, const struct statfs& fs, uint64_t unit);

// Creates DIR/distXXXXXX (the X's made unique), mode 0755 less the umask,
// and makes it the current directory. Returns the staging path in this
// function's own storage (valid until the next call), or null when the
// directory cannot be created, does not belong to the user, or cannot be
// entered; one that cannot be entered is left behind.
char* chdirToInstallDir(const char* dir);

// Where the search is: the candidate tried last, whether the archive's own
// directory is still to come, and what an unpack found the archive to hold.
struct StagingSearch {
    std::string startDir;  // absolute: what a relative chosen path is taken against
    std::string given;     // the archive path as given: what the perror line names
    std::string candidate = distSource;
    bool fallbackPending = true;
    bool tooLittleRoom = false;  // the last candidate had too little room after all
    bool learnt = false;
    struct stat learntOf = {};  // the archive as it was when that was learnt
    TarCount holds;
    uint64_t holdsUnit = 4096;  // the block of holds.blocks: the allocation unit of the place it was learnt in
};

// What the search found: the staging path, in chdirToInstallDir's storage,
// and what the place allows the unpack.
struct StagingPlace {
    char* path = nullptr;
    Allowance allowance;
};

// Runs the search for the archive at archivePath (absolute), from where
// *search stands. Every candidate is absolute; one that passes the trust
// rule is replaced by the path the rule resolved, in the staging path and in
// the texts of the questions.
// Goes on with *place set (the current directory is then the staging
// directory). Ends the run with status 1 when the archive cannot be examined
// (perror) or a question is not answered with "Choose another temporary
// directory", with status 0 when the file chooser is cancelled.
Outcome findStagingDir(Dialogs& dialogs, const char* archivePath, StagingSearch* search, StagingPlace* place);

// After an unpack in the last place found went past its allowance: the
// archive was found to hold what report says; the search goes on from the
// next candidate.
void noRoomAfterAll(StagingSearch* search, const char* archivePath, const FeedReport& report);

#endif
