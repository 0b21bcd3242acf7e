// The monotonic clock by which both back ends time a note's progress.
#ifndef TEV_CLOCK_H
#define TEV_CLOCK_H

#include <time.h>

// Seconds from a fixed moment in the past; never goes back.
inline double monotonicSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

#endif
