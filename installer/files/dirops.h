// Removing and moving distribution directories, as drovel(1)'s "The save"
// says; each operation traces its command line and talks to no user.
#ifndef DROVEL_DIROPS_H
#define DROVEL_DIROPS_H

// Flushes the file system that holds dir (syncfs); false when that cannot
// be made sure.
bool flushFileSystem(const char* dir);

// Runs "RM -rf PATH" once the user's own directories below it have their
// owner's rights. 0 when PATH names nothing afterwards, else positive
// (negative: no shell).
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

// Moves every entry of source into the directory target, merging into the
// user's own entries of the same names; another user's stay unreplaced, and
// the entry stays in source.
MoveResult moveFilesIntoDir(const char* source, const char* target, NoteProgress* progress = nullptr);

// Moves the directory source to target: a rename where it can, else into
// target (made, mode 0755) entry by entry. An entry target holds is never
// replaced: it stays in source, which then stays.
MoveResult moveDir(const char* source, const char* target, NoteProgress* progress = nullptr);

#endif
