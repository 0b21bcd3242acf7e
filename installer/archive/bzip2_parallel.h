// bzip2 decoded block by block on worker threads, handed on in the order of
// the file; streams follow one another as bzip2 -d reads them. How blocks
// are found and checked: docs/design.md.
#ifndef DROVEL_BZIP2_PARALLEL_H
#define DROVEL_BZIP2_PARALLEL_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "decode_end.h"

// The worker threads a decoding had, its blocks, and those the calling
// thread decoded itself.
struct Bzip2Work {
    unsigned workers = 0;
    uint64_t blocks = 0;
    uint64_t ownBlocks = 0;
};

// Decodes the bzip2 file open at fd on up to threads workers (0, or none
// to be had: the calling thread alone), handing the plain bytes to sink in
// order; sink returns false to stop. *end: cut where the file ends inside a
// stream, damaged where data or CRCs do not hold, noMemory where even the
// calling thread cannot have a block's memory. The file is mapped: one cut
// meanwhile ends the process (SIGBUS). False when it cannot be mapped
// (nothing was handed on: the caller reads it instead).
bool decodeBzip2Parallel(int fd, unsigned threads, const std::function<bool(const unsigned char*, size_t)>& sink,
                         DecodeEnd* end, Bzip2Work* work = nullptr);

#endif
