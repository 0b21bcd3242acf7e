// How many of a decoder's worker threads decode at once. Where the workers
// are not what holds the run up (tar behind the pipe, with a thread of
// many small files, is), a worker fewer leaves the CPUs to the rest.
#ifndef DROVEL_DECODER_PACE_H
#define DROVEL_DECODER_PACE_H

#include <cstdint>

// The stretch after which the workers decoding at once are weighed again,
// in nanoseconds.
const uint64_t decoderPaceStretch = 200'000'000;

// The workers to decode at once next, of most, where in a stretch of
// elapsed nanoseconds they used busy nanoseconds of CPU together: one
// fewer (never none) where that many would have done it with a tenth to
// spare; most otherwise.
unsigned decodersToRun(unsigned most, uint64_t busy, uint64_t elapsed);

// This thread's CPU time so far, and the monotonic clock, in nanoseconds.
uint64_t threadCpuNs();
uint64_t monotonicNs();

#endif
