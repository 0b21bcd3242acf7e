#include "installer/archive/decoder_pace.h"

#include <time.h>

unsigned decodersToRun(unsigned most, unsigned now, const DecoderLoad& load) {
    if (most < 2 || load.elapsed == 0) return most;
    if (load.sinkWaited * 10 > load.elapsed) return most;
    if (load.sinkWaited * 20 <= load.elapsed && load.busy * 10 <= 9 * (most - 1) * load.elapsed) return most - 1;
    return now;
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
