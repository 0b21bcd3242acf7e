// Removing and moving distribution directories, as drovel(1)'s "The save"
// says; each operation traces its command line and talks to no user.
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

#include <sys/types.h>

#include <cstdint>
#include <string>

enum class MoveEnd {
    moved,         // the distribution is wholly at the target, the source emptied
    sourcesLeft,   // wholly at the target (a copy), but the sources could not all be removed
    nothingMoved,  // nothing reached the target; the target is as it was
    failed,        // part reached the target, the rest stays in the source
    cancelled,     // the user pressed Cancel while it copied; as nothingMoved
};

// Why a move left entries in the source.
enum class MoveCause {
    none,
    notStarted,  // the shell could not be started
    taken,       // the target holds an entry of that name: name, owner
    noRight,     // no right to write into the target
    noRoom,      // the target has less room than what stayed needs: needed, free
    notFlushed,  // what was copied could not be made sure to be on disk
    failed,      // the command failed otherwise (its lines went to standard error)
};

struct MoveResult {
    MoveEnd end = MoveEnd::moved;
    MoveCause cause = MoveCause::none;
    std::string name;               // taken
    uid_t owner = 0;                // taken
    uint64_t needed = 0, free = 0;  // noRoom, in bytes
};

class NoteProgress;

// Moves every entry of source into the existing directory target, replacing
// the user's own entries of the same names there (the merge that saving
// into the distribution source means); another user's entries are never
// replaced: such an entry stays in source.
MoveResult moveFilesIntoDir(const char* source, const char* target, NoteProgress* progress = nullptr);

// Moves the directory source to target: by rename when it can (target
// absent, or an empty directory on the same file system), otherwise by
// creating target (mode 0755) and moving the entries into it, then removing
// source. Never replaces an entry that exists in target: such an entry stays
// in source, which is then left in place with what was not moved.
MoveResult moveDir(const char* source, const char* target, NoteProgress* progress = nullptr);

#endif
