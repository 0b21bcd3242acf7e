// The staging search: finding a directory with room for the unpacked
// archive, and creating and entering a fresh staging directory in it.
//
// Candidates, in order: /usr/dist (its failures are traced only), the
// directory that holds the archive, then directories that the user picks.
//
// A candidate that other users can change (trust.h) is refused with
// "Other users can change DIR", before its room is looked at. Candidates
// are absolute (the archive's directory from the archive made absolute, a
// relative choice against the start directory); one that passes the rule
// is used, and named in every later text, as the rule resolved it.
//
// How it goes where there was a choice:
// - The staging path has no length bound: chdirToInstallDir keeps it in
//   storage that grows; a candidate too long for the system is refused by
//   the directory creation ("Can't write to directory ...").
// - The failure texts that the user reads are composed whole, never
//   shortened.
// - The directory is made with mkdtemp (atomic) and then given mode 0755
//   less the umask, as a plain mkdir would.
// - A staging directory that does not belong to the user who runs drovel
//   once made (root on an NFS export that squashes root: it belongs to
//   nobody, whom every squashed root on the site can act as) is removed
//   again, and the place counts as one that cannot be written ("Can't
//   write to directory ..."): the tree there would not be the user's alone.
// - The room test takes the size of the plain tar stream in the archive as
//   far as it can be known without decompressing (expanded_size.h: the file
//   size of a plain tar), 1.3 times that as the need; the room-test trace
//   line shows that size. The place's free blocks and inodes at that moment
//   give the unpack its allowance (feed.h): blocks and inodes up to what is
//   free / 1.3, and, where the size is one that the archive records (or
//   that was counted), the stream up to 1.3 times that size. A size that is
//   only drovel's guess (a gzip trailer, a likely ratio) limits nothing by
//   itself: an honest archive that holds more than the guess is not stopped
//   where it fits.
// - An unpack that went past the allowance is no distribution: its staging
//   directory is removed, and what the archive was then found to hold (the
//   stream's whole size, its members' blocks and inodes) is what the room
//   test takes from then on, for as long as the archive is unchanged; the
//   place where that happened counts as having too little room for it
//   ("Not enough space in ..."), and the search goes on.
#ifndef DROVEL_STAGING_H
#define DROVEL_STAGING_H

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "dialogs.h"
#include "feed.h"
#include "outcome.h"

// True when the free space bfree * bsize (exact, no wrap-around), as a
// double, is strictly greater than archiveSize * 1.3.
bool hasRoom(int64_t archiveSize, uint64_t bfree, uint64_t bsize);

// bfree * bsize in decimal, exact.
std::string freeSpaceText(uint64_t bfree, uint64_t bsize);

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
    std::string candidate = "/usr/dist";
    bool fallbackPending = true;
    bool tooLittleRoom = false;  // the last candidate had too little room after all
    bool learnt = false;
    struct stat learntOf = {};  // the archive as it was when that was learnt
    TarCount holds;
};

// Runs the search for the archive at archivePath (absolute), from where
// *search stands. Every candidate is absolute; one that passes the trust
// rule is replaced by the path the rule resolved, in the staging path and in
// the texts of the questions.
// Goes on with *staging set to the staging path (the current directory is
// then the staging directory) and *allowance to what the place allows the
// unpack. Ends the run with status 1 when the archive cannot be examined
// (perror) or a question is not answered with "Choose another temporary
// directory", with status 0 when the file chooser is cancelled.
Outcome findStagingDir(Dialogs& dialogs, const char* archivePath, StagingSearch* search, char** staging,
                       Allowance* allowance);

// After an unpack in the last place found went past its allowance: the
// archive was found to hold what report says; the search goes on from the
// next candidate.
void noRoomAfterAll(StagingSearch* search, const char* archivePath, const FeedReport& report);

#endif
