// What a downloaded archive is, and the size of the plain tar stream inside
// it as far as it can be known without decompressing: what the room test
// takes. Nothing here decompresses; the unpack (feed.h) decodes the
// download once, counts what it really holds, and stops at the room test's
// allowance, so that a size read here that is wrong costs at most another
// attempt, never a full disk.
//
// The size, and how far it is trusted (kind):
// - tar: the file size (exact).
// - xz: the sum of the uncompressed sizes in every stream's index, walked
//   from the end of the file, stream by stream (exact as recorded).
// - zstd: every frame's recorded content size; a frame without one counts
//   by ZSTD_decompressBound (a sound upper bound); the walk stops at the
//   first bytes that are no zstd frame, where the unpack stops too.
// - lzma: the size in the header when it is given (exact as recorded).
// - gzip: the last member's size from the trailer (modulo 2^32): the likely
//   size of an archive of one member.
// - bzip2, and lzma without a recorded size: five times the file size (the
//   likely ratio of a source distribution; the format records no size).
// Reading is bounded: only headers, trailers and indexes are read, in one
// pass over them (a zstd frame's block headers with a small read each, the
// rest through a mapping of the file, or read where it cannot be mapped).
#ifndef DROVEL_EXPANDED_SIZE_H
#define DROVEL_EXPANDED_SIZE_H

#include <cstddef>
#include <cstdint>

#include "installer/archive/format.h"

// How far a size is trusted: one the archive records, that was counted, or
// a sound upper bound limits the unpack; a likely one (drovel's guess) does
// not.
enum class SizeKind { trusted, likely };

struct Expansion {
    Format format = Format::unknown;
    uint64_t fileSize = 0;
    uint64_t size = 0;  // the plain tar stream's size, as far as it is known
    SizeKind kind = SizeKind::trusted;
};

// Reads what the archive open at fd is and the size it holds (from its
// start; the offset is not used). A file that cannot be read counts by its
// file size.
Expansion expandedSize(int fd);

#endif
