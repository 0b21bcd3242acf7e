// A copy across file systems with the note's progress and Cancel: the copy
// command runs in a process group of its own, and a child of its own shows
// the bytes of the regular files under the copy's directory against the
// bytes that are copied (below 1 while the copy runs, 1 once it succeeded).
// Cancel while the copy runs ends the copy's process group; once the
// installer has taken the copy's end, Cancel is too late.
#ifndef DROVEL_WATCHED_COPY_H
#define DROVEL_WATCHED_COPY_H

#include <cstdint>
#include <string>
#include <vector>

class NoteProgress;

// The bytes of the regular files at and below each path.
uint64_t bytesUnder(const std::vector<std::string>& paths);

// Runs line, the copy of total bytes into dir, as runCommand does (its
// result likewise), showing its progress through progress (null: none,
// the copy runs as any command). *cancelled tells whether the user pressed
// Cancel meanwhile: the copy has then ended, whatever it made stays.
int runWatchedCopy(const std::string& line, const std::string& dir, uint64_t total, NoteProgress* progress,
                   bool* cancelled);

#endif
