#include "installer/archive/mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>

bool mapFile(int fd, FileMapping* mapping, MapAccess access) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    const size_t size = static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return false;
    if (access == MapAccess::sequential) madvise(map, size, MADV_SEQUENTIAL);
    mapping->data = static_cast<const unsigned char*>(map);
    mapping->size = size;
    return true;
}

void unmapFile(FileMapping* mapping) {
    if (mapping->data) munmap(const_cast<unsigned char*>(mapping->data), mapping->size);
    mapping->data = nullptr;
    mapping->size = 0;
}
