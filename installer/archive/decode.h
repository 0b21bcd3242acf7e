// Decoding a download into its plain tar stream, once, as it is fed to
// tar: zlib for gzip, libbz2 for bzip2, liblzma for xz and lzma, libzstd
// for zstd; a plain tar, or a file of no known format, passes as it is.
// bzip2 (bzip2_parallel.h), and xz files of several blocks, are decoded on
// as many threads as the CPUs the process may run on (its affinity, as
// xz -T0 counts them); the other decoders run up to 2 MiB ahead of the
// sink, which then runs on a thread of its own, and the file is read ahead
// on another.
//
// Threads (but bzip2's) are made only once the sink has taken the first
// decodeThreadsAfter bytes, all of them on the caller's thread: a caller
// that hands them to another process through a pipe that holds less knows
// that process runs by then. A thread that cannot be made (a limit of the
// process) means fewer threads, down to decoding on the caller's thread
// alone; where liblzma's cannot be had, xz is decoded on one thread again
// from the start, what the sink took already left out. The sink is called
// once at a time, on one thread or another, never after decodeArchive
// returned.
//
// Where a stream ends:
// - gzip and bzip2: members or streams follow one another as their own
//   programs read them; the first bytes after one that start none end the
//   data (trailing bytes are ignored, as gzip -d ignores them).
// - xz: concatenated streams with their padding, as xz -d reads them;
//   other data after a stream make it damaged.
// - zstd: frames and skippable frames; the first bytes that are no frame
//   end the data (a gzip member after a zstd frame is never decoded as
//   zstd data, nor handed on undecoded).
// A file that ends inside a stream is cut; a stream that is corrupt or
// needs more decoder memory than allowed is damaged; where the memory
// that the format's least window needs cannot be had (a limit of the
// process), the decoder ends as noMemory. No exception leaves it.
#ifndef DROVEL_DECODE_H
#define DROVEL_DECODE_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "installer/archive/decode_end.h"
#include "installer/archive/format.h"

// Decoder memory at most for lzma: a stream that needs more is damaged.
// xz may take a quarter of the machine's memory (at least this), as xz -T0
// allows its threads, so that a thread for every CPU runs with the blocks
// that xz makes; an xz stream that needs more than that in one thread is
// damaged.
const uint64_t decoderMemoryLimit = 512ull << 20;

// The plain bytes decoded and handed on before any thread is made.
const uint64_t decodeThreadsAfter = 2 << 20;

// Decodes the file open at fd (read from its start with pread: the offset
// is not used) as format, handing the plain bytes to sink piece by piece;
// sink returns false to stop (then: stopped).
DecodeEnd decodeArchive(int fd, Format format, const std::function<bool(const unsigned char*, size_t)>& sink);

#endif
