// The installer's process entry. Start reading here: drovelMain shows the
// whole run in order (start-up, staging search, unpack, emptying the
// download, the installation tool, keep or discard) and is the one place
// that ends the process.
//
// Decisions:
// - With an empty argument vector (argc 0), trace line 1 is the line end
//   alone and the usage line names "drovel".
// - The start directory serves only to make relative paths absolute. When
//   it cannot be determined and the archive path is relative, the run ends
//   with a perror line and status 1 before anything is created; with an
//   absolute archive path the run goes on (a relative staging path, from a
//   relative chosen candidate, is then made absolute inside the staging
//   directory itself).
#ifndef DROVEL_ENTRY_H
#define DROVEL_ENTRY_H

// Runs the installer; returns 0 only when the distribution was kept under a
// name the user chose, after destroying the window, then the application
// object. Every other way out ends the process with exit(), the window and
// the application object left in place.
int drovelMain(int argc, char** argv);

#endif
