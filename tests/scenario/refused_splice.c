/* Preloaded into drovel by a fault test: splice is refused (EINVAL), as on
 * a file system that does not support it; the data must go the slower way. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>

#include "tests/scenario/preload_mark.h"

ssize_t splice(int fdIn, loff_t* offIn, int fdOut, loff_t* offOut, size_t len, unsigned int flags) {
    (void)fdIn, (void)offIn, (void)fdOut, (void)offOut, (void)len, (void)flags;
    errno = EINVAL;
    return -1;
}
