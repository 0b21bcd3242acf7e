// Decoding a download into its plain tar stream, each format ending where
// its own program ends it (threads: docs/design.md).
#ifndef DROVEL_DECODE_H
#define DROVEL_DECODE_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "installer/archive/decode_end.h"
#include "installer/archive/format.h"

// Decoder memory at most for lzma, and at least for xz (which may take a
// quarter of the machine's): a stream that needs more is damaged.
const uint64_t decoderMemoryLimit = 512ull << 20;

// The bytes handed to the sink on the caller's thread before any thread.
const uint64_t decodeThreadsAfter = 2 << 20;

// Decodes the file at fd (from its start) as format (tar and unknown pass
// as they are), handing the plain bytes to sink, one call at a time, until
// it returns false.
DecodeEnd decodeArchive(int fd, Format format, const std::function<bool(const unsigned char*, size_t)>& sink);

#endif
