// bzip2 decoded on several threads, block by block, in the order of the
// file.
//
// A bzip2 stream is a header ("BZh" and the block size digit), blocks, and
// an end mark with the CRC of the whole stream; each block and the end mark
// start with a 48-bit magic at any bit position. The blocks are found by
// their magic; each one, shifted to a byte boundary, is decoded by libbz2
// on a worker thread as a stream of its own (the stream's header, then the
// file's bits from the block's magic on), up to the next magic and the 48
// bits after it: the block is whole where its data end right there, its
// CRC holds, and a magic follows. Bytes of a block that happen to look like
// a magic are no block start: the block read up to there is not whole, and
// the calling thread decodes it once more, reading on past such magics to
// its end. Every bit is so read at most twice, whatever magics the file
// holds. The stream's own CRC is checked against its blocks' CRCs at its
// end mark.
//
// Streams follow one another as bzip2 -d reads them: after an end mark, the
// next byte boundary may start another stream; bytes that do not start
// with "BZh" end the data (they are ignored). A file that ends inside a
// stream ("BZh" with nothing after it included) is cut; one whose data or
// CRCs do not hold is damaged.
//
// The threads are made as far as the system lets them be: with none, the
// calling thread decodes every block itself. Memory that cannot be had for
// a worker's block leaves that block to the calling thread; where that
// thread cannot have it even with the workers ended, the end is noMemory.
//
// The file is mapped, not read: a download cut while it is decoded ends
// the process (SIGBUS), never with data that were not in the file.
#ifndef DROVEL_BZIP2_PARALLEL_H
#define DROVEL_BZIP2_PARALLEL_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "installer/archive/decode_end.h"

// What a decoding did: the worker threads it had, the blocks it handed on,
// and how many of them the calling thread decoded itself.
struct Bzip2Work {
    unsigned workers = 0;
    uint64_t blocks = 0;
    uint64_t ownBlocks = 0;
};

// Decodes the file open at fd, a bzip2 file, with up to threads worker
// threads (0: on the calling thread alone), handing the plain bytes to sink
// in order; sink returns false to stop (stopped). False when the file
// cannot be mapped (nothing was handed on: the caller reads it instead).
bool decodeBzip2Parallel(int fd, unsigned threads, const std::function<bool(const unsigned char*, size_t)>& sink,
                         DecodeEnd* end, Bzip2Work* work = nullptr);

#endif
