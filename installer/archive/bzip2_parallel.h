// bzip2 decoded block by block on worker threads (how: docs/design.md).
#ifndef DROVEL_BZIP2_PARALLEL_H
#define DROVEL_BZIP2_PARALLEL_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "installer/archive/decode_end.h"

// What a decoding had: workers, the fewest of them let take jobs at once,
// blocks, blocks the caller decoded.
struct Bzip2Work {
    unsigned workers = 0;
    unsigned leastRunning = 0;
    uint64_t blocks = 0;
    uint64_t ownBlocks = 0;
};

// Decodes the bzip2 file at fd as bzip2 -d reads it, on up to threads
// workers (0: the caller alone), handing the plain bytes to sink in order
// until it returns false. The file is mapped (cut meanwhile: SIGBUS); false
// when it cannot be, nothing handed on.
bool decodeBzip2Parallel(int fd, unsigned threads, const std::function<bool(const unsigned char*, size_t)>& sink,
                         DecodeEnd* end, Bzip2Work* work = nullptr);

#endif
