// Removing and moving distribution directories.
//
// Each operation traces the command line it runs (while Debug is set)
// before running it, and talks to no user.
//
// Decisions:
// - Entries whose names begin with a dot are moved along: the move command
//   names, besides "SRC"/*, the wildcards "SRC"/.[!.]* and "SRC"/..?* for
//   the kinds of dot names that the source holds, each only when it matches
//   something, so that a wildcard left unexpanded never makes a complete move
//   fail. A source with no entries at all gets "SRC"/* alone, which fails.
// - moveDir never removes a source whose move command failed, and returns
//   the outcome.
#ifndef DROVEL_DIROPS_H
#define DROVEL_DIROPS_H

// Runs "/bin/rm -rf PATH". Returns the command's result (0 also when the
// path names nothing).
int removeDir(const char* path);

// Moves every entry of source into the existing directory target with
// /bin/mv. Returns the command's result: positive when an entry could not
// be moved or there was none, negative when the shell cannot be started.
int moveFilesIntoDir(const char* source, const char* target);

// Moves the directory source to target: by rename when it can (target
// absent, or an empty directory on the same file system), otherwise by
// creating target (mode 0755) and moving the entries into it, then removing
// source. Returns 0 when the distribution is wholly at target afterwards,
// else the failed move command's result; source is then left in place.
int moveDir(const char* source, const char* target);

#endif
