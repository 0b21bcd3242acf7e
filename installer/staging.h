// The staging search: finding a directory with room for the unpacked
// archive, and creating and entering a fresh staging directory in it.
//
// Candidates, in order: /usr/dist (its failures are traced only), the
// directory that holds the archive, then directories that the user picks.
//
// Decisions:
// - The staging path has no length bound: chdirToInstallDir keeps it in
//   storage that grows; a candidate too long for the system is refused by
//   the directory creation ("Can't write to directory ...").
// - The failure texts that the user reads are composed whole, never
//   shortened.
// - The directory is made with mkdtemp (atomic) and then given mode 0755
//   less the umask, as a plain mkdir would.
// - The room test of a compressed archive takes the size of the tar stream
//   inside it (expanded_size.h), 1.3 times that as the need, learnt only as
//   far as each attempt's answer needs and kept while the archive is
//   unchanged. Trace line 2 shows that size; the compressed size appears in
//   a trace line of its own before it, written only for compressed
//   archives ("ARCHIVE is xz-compressed: N bytes holding M"). A plain tar
//   archive is measured by its file size, exactly as before.
#ifndef DROVEL_STAGING_H
#define DROVEL_STAGING_H

#include <cstdint>
#include <string>

#include "dialogs.h"
#include "outcome.h"

// True when the free space bfree * bsize (exact, no wrap-around), as a
// double, is strictly greater than archiveSize * 1.3.
bool hasRoom(int64_t archiveSize, uint64_t bfree, uint64_t bsize);

// bfree * bsize in decimal, exact.
std::string freeSpaceText(uint64_t bfree, uint64_t bsize);

// Creates DIR/distXXXXXX (the X's made unique), mode 0755 less the umask,
// and makes it the current directory. Returns the staging path in this
// function's own storage (valid until the next call), or null when the
// directory cannot be created or entered; one that cannot be entered is
// left behind.
char* chdirToInstallDir(const char* dir);

// Runs the search for the archive at archivePath. Goes on with *staging set
// to the staging path (the current directory is then the staging
// directory). Ends the run with status 1 when the archive cannot be
// examined (perror) or a question is not answered with "Choose another
// temporary directory", with status 0 when the file chooser is cancelled.
Outcome findStagingDir(Dialogs& dialogs, const char* archivePath, char** staging);

#endif
