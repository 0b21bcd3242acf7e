// What a downloaded archive is, by its first bytes, as tar tells it: a file
// whose first block is a valid tar header, or a block of zeros (the end of
// an archive of no members), is a plain tar (a first member named "]" is no
// lzma stream). Else the first bytes: gzip, bzip2, xz, lzma (the "alone"
// format), zstd; lzip, lzop and compress, which drovel does not decode, are
// recognised so that they are refused before anything is written. Anything
// else is no archive.
#ifndef DROVEL_FORMAT_H
#define DROVEL_FORMAT_H

#include <cstddef>

enum class Format { tar, gzip, bzip2, xz, lzma, zstd, lzip, lzop, compress, unknown };

// The recognised format of a file whose first n bytes are head (n up to 512).
Format formatOf(const unsigned char* head, size_t n);

// Formats that drovel does not decode: refused before the unpack.
bool isRefusedFormat(Format format);

// Whether the n bytes at p begin a zstd frame (a skippable one too).
bool isZstdFrame(const unsigned char* p, size_t n);

#endif
