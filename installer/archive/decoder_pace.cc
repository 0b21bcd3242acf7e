#include "installer/archive/decoder_pace.h"

#include <time.h>

unsigned decodersToRun(unsigned most, uint64_t busy, uint64_t elapsed) {
    if (most < 2 || elapsed == 0) return most;
    return busy * 10 <= 9 * static_cast<uint64_t>(most - 1) * elapsed ? most - 1 : most;
}

namespace {
uint64_t nsOf(clockid_t clock) {
    timespec t;
    if (clock_gettime(clock, &t) != 0) return 0;
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}
}  // namespace

uint64_t threadCpuNs() { return nsOf(CLOCK_THREAD_CPUTIME_ID); }

uint64_t monotonicNs() { return nsOf(CLOCK_MONOTONIC); }
