// How many bytes a downloaded archive expands to: the size of the tar
// stream inside a compressed archive, which is what the unpack writes.
//
// The compression is recognised by the file's first bytes, never by its
// name: gzip, bzip2, xz, lzma (the old "alone" format) and zstd. Anything
// else (a plain tar, or lzip, which is not read here) counts as
// uncompressed: its expanded size is its file size.
//
// Which recorded sizes are trusted, and why:
// - xz: the index at the end of each stream (read through liblzma's file
//   information decoder, without decompressing). xz's own decoder checks
//   every block against the index and fails the stream when they differ,
//   so tar cannot unpack more than the index says and succeed.
// - zstd: the content size in every frame's header, when every frame has
//   one (ZSTD_getFrameContentSize and ZSTD_findFrameCompressedSize over the
//   mapped file). The decoder checks each frame against its size in the
//   same way.
// - lzma: the uncompressed size in the header, when it is given; the
//   decoder stops there.
// - gzip: the trailer holds the size of the last member modulo 2^32, and a
//   file may hold several members: it is never taken as the size. It is a
//   lower bound of it (the last member is at least that long), which may
//   already answer the room test; otherwise the data are counted.
// Counting is one decompression pass that writes nothing (zlib, libbz2,
// liblzma, libzstd), with fixed buffers and a bounded decoder memory
// (lzmaMemoryLimit); it stops as soon as the caller has its answer.
//
// A stream that is damaged (truncated, corrupt, or needing more decoder
// memory than allowed) counts as far as it decodes: that is what tar would
// write before it fails, and at least the file size is assumed.
#ifndef DROVEL_EXPANDED_SIZE_H
#define DROVEL_EXPANDED_SIZE_H

#include <cstdint>
#include <functional>

enum class Compression { none, gzip, bzip2, xz, lzma, zstd };

// "gzip", "bzip2", ...; "" for none.
const char* compressionName(Compression compression);

// The compression that the first bytes of a file show (n of them at head).
Compression compressionOf(const unsigned char* head, size_t n);

struct Expansion {
    Compression compression = Compression::none;
    uint64_t fileSize = 0;
    uint64_t size = 0;      // the expanded size, or what is known of it
    bool complete = true;   // false: at least size, counting stopped early
    bool damaged = false;   // the stream could not be read to its end
};

const uint64_t lzmaMemoryLimit = 512ull << 20;

// Learns the expanded size of the archive open at fd (read from its start;
// the offset is not used). enough(n) tells whether an expanded size of at
// least n already gives the caller its answer: counting then stops, and the
// result is incomplete. Returns with compression none and size fileSize for
// an uncompressed archive, and when fd cannot be read.
Expansion expandedSize(int fd, const std::function<bool(uint64_t)>& enough);

#endif
