// What a downloaded archive is, and the size of the plain tar stream inside
// it, read without decompressing (headers, trailers and indexes only): the
// size the room test takes (drovel(1), "The room test").
#ifndef DROVEL_EXPANDED_SIZE_H
#define DROVEL_EXPANDED_SIZE_H

#include <cstddef>
#include <cstdint>

#include "format.h"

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
