// The expanded-size reader on any file: no crash, no hang, bounded memory.
// Counting stops at 16 MiB (the answer the caller needs), so that no input
// makes a pass run long.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "expanded_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("archive", 0);
    if (fd < 0) abort();
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
    const uint64_t answer = 16u << 20;
    Expansion e = expandedSize(fd, [&](uint64_t n) { return n >= answer; });
    close(fd);
    if (e.fileSize != size) abort();
    if (e.compression == Compression::none && (e.size != size || !e.complete || e.damaged)) abort();
    if (e.damaged && e.size < size) abort();  // at least the file size is assumed
    return 0;
}
