// Removing and moving distribution directories. Each operation traces the
// command line it runs (while Debug is set) before running it, and talks to
// no user. Within one file system entries move by MV (dot names along, each
// wildcard named only when it matches); across file systems they are copied
// under a hidden name, flushed, renamed into place and flushed again before
// any source is removed, so that every name of the target holds its old or
// its new content whatever happens. A merge into /usr/dist goes entry by
// entry into the user's own directories of the same names.
#ifndef DROVEL_DIROPS_H
#define DROVEL_DIROPS_H

// Flushes the file system that holds the directory dir (syncfs), so that
// what was written there survives a crash. Returns false when that cannot
// be made sure (dir cannot be opened, or the flush reports an error).
bool flushFileSystem(const char* dir);

// Runs "RM -rf PATH", after giving the user's own directories below PATH
// their owner's rights (so that a read-only directory of the distribution
// can be emptied). Returns 0 when PATH names nothing afterwards, else the
// command's result made positive (negative when the shell cannot be
// started).
int removeDir(const char* path);

// What a move returns, besides 0, a command's failure (positive) and a
// shell that could not be started (negative); neither is a wait status.
// Every entry reached the target but the sources could not all be removed
// afterwards (a copy across file systems):
const int copiedButSourceLeft = 1000;
// Nothing reached the target (a full target, every name taken, an empty
// source); the target is as it was:
const int nothingMoved = 1001;
// The user pressed Cancel while the entries were copied; as nothingMoved:
const int moveCancelled = 1002;

class NoteProgress;

// Moves every entry of source into the existing directory target, replacing
// entries of the same names there (the merge that saving into the
// distribution source means). Returns 0 when source is left empty;
// copiedButSourceLeft; nothingMoved; another positive value when an entry
// could not be moved; negative when the shell cannot be started.
int moveFilesIntoDir(const char* source, const char* target, NoteProgress* progress = nullptr);

// Moves the directory source to target: by rename when it can (target
// absent, or an empty directory on the same file system), otherwise by
// creating target (mode 0755) and moving the entries into it, then removing
// source. Never replaces an entry that exists in target: such an entry stays
// in source. Returns 0 when the distribution is wholly at target afterwards
// and source gone, copiedButSourceLeft when it is wholly at target but
// source could not be removed, nothingMoved, else positive (negative when
// the shell cannot be started); source is then left in place with what was
// not moved.
int moveDir(const char* source, const char* target, NoteProgress* progress = nullptr);

#endif
