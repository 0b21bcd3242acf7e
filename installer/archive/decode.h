// Decoding a download into its plain tar stream, once, as it is fed to tar;
// a plain tar, or a file of no known format, passes as it is. Each format
// ends where its own program ends it: bytes after the last gzip member or
// bzip2 stream, or after the last zstd frame, end the data; other data after
// an xz stream make it damaged. The threads: docs/design.md.
#ifndef DROVEL_DECODE_H
#define DROVEL_DECODE_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "decode_end.h"
#include "format.h"

// Decoder memory at most for lzma, and at least for xz (which may take a
// quarter of the machine's): a stream that needs more is damaged.
const uint64_t decoderMemoryLimit = 512ull << 20;

// The plain bytes handed to the sink on the caller's thread before any
// thread is made.
const uint64_t decodeThreadsAfter = 2 << 20;

// Decodes the file open at fd (from its start; the offset is not used) as
// format, handing the plain bytes to sink, one call at a time and never
// after it returned; sink returns false to stop. Fewer threads than asked
// for change nothing but the speed.
DecodeEnd decodeArchive(int fd, Format format, const std::function<bool(const unsigned char*, size_t)>& sink);

#endif
