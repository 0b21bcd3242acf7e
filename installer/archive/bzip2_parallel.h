// bzip2 decoded on several threads, block by block, in the order of the
// file.
//
// A bzip2 stream is a header ("BZh" and the block size digit), blocks, and
// an end mark with the CRC of the whole stream; each block and the end mark
// start with a 48-bit magic at any bit position. The blocks are found by
// their magic; each one, shifted to a byte boundary, is decoded by libbz2
// on a thread of the pool as a stream of its own (the stream's header, the
// block, an end mark carrying the block's CRC). Bytes of a block that
// happen to look like a magic are no block start: the block cut there fails
// its CRC, and it is decoded again up to the next magic. The stream's own
// CRC is checked against its blocks' CRCs at its end mark.
//
// Streams follow one another as bzip2 -d reads them: after an end mark, the
// next byte boundary may start another stream; bytes that do not start
// with "BZh" end the data (they are ignored), "BZh" with no stream after it
// is damaged, like a stream cut short or one whose CRC fails.
//
// The file is mapped, not read: a download cut while it is decoded ends
// the process (SIGBUS), never with data that were not in the file.
#ifndef DROVEL_BZIP2_PARALLEL_H
#define DROVEL_BZIP2_PARALLEL_H

#include <cstddef>
#include <functional>

#include "decode.h"

// Decodes the file open at fd, a bzip2 file, on threads threads, handing
// the plain bytes to sink in order; sink returns false to stop (stopped).
// False when the file cannot be mapped (nothing was handed on).
bool decodeBzip2Parallel(int fd, unsigned threads, const std::function<bool(const unsigned char*, size_t)>& sink,
                         DecodeEnd* end);

#endif
