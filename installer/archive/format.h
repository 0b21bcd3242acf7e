// What a downloaded archive is, by its first bytes, as tar tells it: a tar
// header or a zero block first is a plain tar; else gzip, bzip2, xz, lzma,
// zstd, or lzip, lzop and compress, which are recognised only to be refused.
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
