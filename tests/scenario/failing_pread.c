/* Preloaded into drovel by a fault test: every positioned read of a file
 * past its first 512 bytes reports an I/O error, as a disk that fails
 * there would (the format is still told from the first block). */
#include <errno.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "preload_mark.h"

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    if (offset >= 512) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_pread64, fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) { return pread(fd, buf, count, offset); }
