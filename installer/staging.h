// The staging search (drovel(1), "The room test" and "The allowance").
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

// Whether bfree * bsize (exact) is more than archiveSize * 1.3.
bool hasRoom(int64_t archiveSize, uint64_t bfree, uint64_t bsize);

// bfree * bsize in decimal, exact.
std::string freeSpaceText(uint64_t bfree, uint64_t bsize);

// The allocation unit a member's data are charged in: probed (what a small
// file took there; 0: unknown), else fsBlock where that is one (not on NFS),
// else 4096.
uint64_t allocationUnit(uint64_t probed, uint64_t fsBlock);

// What the unpack may write into a place whose statfs is fs, in blocks of
// unit (drovel(1), "The allowance").
Allowance allowanceFor(const Expansion& e, const struct statfs& fs, uint64_t unit);

// Creates DIR/distXXXXXX, mode 0755 less the umask, and enters it. Returns
// its path in storage of its own (valid until the next call), or null when
// it cannot be created, is not the user's, or cannot be entered (then left).
char* chdirToInstallDir(const char* dir);

// Where the search is, and what an unpack found the archive to hold.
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

// What the search found (path in chdirToInstallDir's storage).
struct StagingPlace {
    char* path = nullptr;
    Allowance allowance;
};

// Searches on from *search: /usr/dist, the archive's directory, the user's
// picks, each as the trust rule resolved it. Goes on in the staging
// directory, *place set; ends the run (1) where the archive cannot be
// examined or a place question is refused, (0) when the chooser is cancelled.
Outcome findStagingDir(Dialogs& dialogs, const char* archivePath, StagingSearch* search, StagingPlace* place);

// After an unpack past its allowance: moves the search on, knowing report.
void noRoomAfterAll(StagingSearch* search, const char* archivePath, const FeedReport& report);

#endif
