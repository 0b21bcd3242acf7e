// A download mapped whole for reading. Pages that the file no longer holds
// (it was cut meanwhile) raise SIGBUS when read.
#ifndef DROVEL_MAPPING_H
#define DROVEL_MAPPING_H

#include <cstddef>

struct FileMapping {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

enum class MapAccess { random, sequential };

// Maps the file at fd whole, read-only (sequential: read ahead); false when
// it cannot be.
bool mapFile(int fd, FileMapping* mapping, MapAccess access = MapAccess::random);

void unmapFile(FileMapping* mapping);

#endif
