// The run after the staging search: unpacking, emptying the download, the
// hand-off to the installation tool, and keep-or-discard.
//
// Every path reaches a command in absolute form (a relative archive or
// staging path would name other files once the process has left the
// directory it started in); the dialogs show the paths as the user gave or
// saw them: the archive as given, the staging path as formed, the chosen
// path as the chooser returned it.
//
// Decisions:
// - An archive that is no regular file (a FIFO, a directory, a device) is
//   refused like one that tar cannot unpack, without running tar.
// - Before the archive is emptied, the unpacked tree is made durable
//   (syncfs on the staging file system): from then on it is the only copy.
//   When the flush reports an error, the archive is left as it is.
// - The naming loop preselects the absolute staging path, so that accepting
//   it unchanged keeps the staging directory where it is. A relative path
//   typed into the chooser is taken relative to the current directory,
//   "/tmp" by then.
// - Two paths are the same directory when device and inode both match, and
//   only when both exist.
// - Nothing of the distribution is lost on any way out but "Remove" or
//   "Yes, I'm sure": a move into /usr/dist that could not be started ends
//   with status 1 and no message; one that left entries behind, or a move to
//   a chosen name that failed, leaves the staging directory in place, says in
//   a notice where the files are, and ends with status 1.
#ifndef DROVEL_HANDOFF_H
#define DROVEL_HANDOFF_H

#include <string>

class DrovelWin;

struct InstallPaths {
    const char* archive;          // as given on the command line
    std::string absoluteArchive;
    const char* staging;          // as formed by the staging search
    std::string absoluteStaging;
};

// Runs the rest of the installation. Ends the process with exit() on every
// way out but one: when the distribution has been kept under a name the
// user chose, it returns 0.
int installDistribution(DrovelWin& window, const InstallPaths& paths);

#endif
