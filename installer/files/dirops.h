// Removing and moving distribution directories.
//
// Each operation traces the command line it runs (while Debug is set)
// before running it, and talks to no user.
//
// How it goes where there was a choice:
// - Entries whose names begin with a dot are moved along: the move command
//   names, besides "SRC"/*, the wildcards "SRC"/.[!.]* and "SRC"/..?* for
//   the kinds of dot names that the source holds, each only when it matches
//   something, so that a wildcard left unexpanded never makes a complete move
//   fail. A source with no entries at all gets "SRC"/* alone, which fails.
// - Within one file system entries are moved by MV (renames); when merging
//   into /usr/dist, what MV could not place (a directory of the same name
//   that holds something) is then merged entry by entry as below. Across file
//   systems a move copies the entries (CP -a, naming each) into a fresh
//   hidden directory on the target's file system, flushes it (syncfs),
//   renames each into place (into an existing directory of the same name,
//   when merging into /usr/dist, entry by entry; a file replaced whole; a
//   directory of another user's that others can change is not written
//   into), flushes again, and only then removes the sources that were
//   placed (RM -rf): every name of the target holds its old or its new
//   content, whatever happens, and until the copies are on disk the sources
//   are the only ones. A copy or a flush that fails touches no name of the
//   target and removes no source; the hidden copies are taken away again.
// - Whether a move is complete is judged by what is left in the source, not
//   by the command's status alone (mv -n, for one, exits 0 for the entries
//   it skipped).
// - moveDir never removes a source whose move failed, and returns the
//   outcome.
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
