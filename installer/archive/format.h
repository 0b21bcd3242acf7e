// What a downloaded archive is, by its first bytes, as tar tells it.
#ifndef DROVEL_FORMAT_H
#define DROVEL_FORMAT_H

#include <cstddef>

enum class Format { tar, gzip, bzip2, xz, lzma, zstd, lzip, lzop, compress, unknown };

// The format of a file whose first n (up to 512) bytes are head; a tar
// header or a zero block is tar.
Format formatOf(const unsigned char* head, size_t n);

// lzip, lzop, compress: recognised only to be refused.
bool isRefusedFormat(Format format);

// Whether the n bytes at p begin a zstd frame (a skippable one too).
bool isZstdFrame(const unsigned char* p, size_t n);

#endif
