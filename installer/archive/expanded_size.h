// The size of the tar stream inside a download, read without decompressing
// (drovel(1), "The room test").
#ifndef DROVEL_EXPANDED_SIZE_H
#define DROVEL_EXPANDED_SIZE_H

#include <cstddef>
#include <cstdint>

#include "installer/archive/format.h"

// A trusted size (recorded, counted, a bound) limits the unpack; a likely one not.
enum class SizeKind { trusted, likely };

struct Expansion {
    Format format = Format::unknown;
    uint64_t fileSize = 0;
    uint64_t size = 0;  // the plain tar stream's size, as far as it is known
    SizeKind kind = SizeKind::trusted;
};

// The archive at fd (from its start); one that cannot be read: its file size.
Expansion expandedSize(int fd);

#endif
