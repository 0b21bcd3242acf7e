// Telling whether a file is still the one seen before, unchanged.
#ifndef DROVEL_FILE_STATE_H
#define DROVEL_FILE_STATE_H

#include <sys/stat.h>

// True when a and b describe the same file (device and inode) with the same
// size, modification time and change time (a rewrite whose modification
// time was put back still changes the latter).
inline bool sameFileUnchanged(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

#endif
