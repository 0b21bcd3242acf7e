// How many of a decoder's worker threads decode at once. Where the sink
// (tar, behind a pipe) is the slower side, a worker fewer leaves it a CPU
// of its own instead of a share of one.
#ifndef DROVEL_DECODER_PACE_H
#define DROVEL_DECODER_PACE_H

#include <cstdint>

// What a stretch of decoding was like, in nanoseconds: its length, the
// workers' CPU time in it together, and how long the sink waited in it for
// decoded data.
struct DecoderLoad {
    uint64_t elapsed = 0;
    uint64_t busy = 0;
    uint64_t sinkWaited = 0;
};

// The stretch after which the workers decoding at once are weighed again.
const uint64_t decoderPaceStretch = 50'000'000;

// The workers to decode at once next, of most, where now did in the
// stretch what load says: all of them once the sink waited more than a
// tenth of it; one fewer (never none) once the sink hardly waited (a
// twentieth) and one fewer would have done the work with a tenth to spare;
// now otherwise.
unsigned decodersToRun(unsigned most, unsigned now, const DecoderLoad& load);

// This thread's CPU time so far, and the monotonic clock, in nanoseconds.
uint64_t threadCpuNs();
uint64_t monotonicNs();

#endif
