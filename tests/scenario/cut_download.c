/* Preloaded into drovel by a fault test: when the feeder (a child of the
 * process the library was loaded into) maps the download
 * (DROVEL_CUT_PATH), the download is cut to half its size right after, as
 * another program that ignores the lock could cut it while it is read. */
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "tests/scenario/preload_mark.h"

static pid_t loadedIn;

__attribute__((constructor)) static void noteProcess(void) { loadedIn = getpid(); }

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    void* map = (void*)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
    const char* path = getenv("DROVEL_CUT_PATH");
    struct stat st, download;
    if (map != MAP_FAILED && getpid() != loadedIn && path && fd >= 0 && fstat(fd, &st) == 0 &&
        stat(path, &download) == 0 && st.st_ino == download.st_ino && st.st_dev == download.st_dev &&
        truncate(path, st.st_size / 2) != 0)
        abort();
    return map;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    return mmap(addr, length, prot, flags, fd, offset);
}
