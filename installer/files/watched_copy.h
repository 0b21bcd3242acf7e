// A copy across file systems with the note's progress and Cancel.
#ifndef DROVEL_WATCHED_COPY_H
#define DROVEL_WATCHED_COPY_H

#include <cstdint>
#include <string>
#include <vector>

class NoteProgress;

// The bytes of the regular files at and below each path.
uint64_t bytesUnder(const std::vector<std::string>& paths);

// Runs line, the copy of total bytes into dir, as runCommand does (its
// result likewise), in a process group of its own, showing the bytes under
// dir through progress (null: none). Cancel ends the group until the copy's
// end is taken; *cancelled then says so, and whatever it made stays.
int runWatchedCopy(const std::string& line, const std::string& dir, uint64_t total, NoteProgress* progress,
                   bool* cancelled);

#endif
