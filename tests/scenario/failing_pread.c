/* Preloaded into drovel by a fault test: every positioned read of a file
 * past its first 512 bytes reports an I/O error, as a disk that fails
 * there would (the format is still told from the first block); a file
 * cannot be mapped (a read through a mapping of a failing disk would end
 * the process), so that every read goes through pread. */
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "tests/scenario/preload_mark.h"

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    if (offset >= 512) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_pread64, fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) { return pread(fd, buf, count, offset); }

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    return (void*)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    return mmap(addr, length, prot, flags, fd, offset);
}
