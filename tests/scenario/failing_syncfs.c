/* Preloaded into drovel by a fault test: every syncfs reports an I/O
 * error, as a failing disk would. */
#include <errno.h>

#include "tests/scenario/preload_mark.h"

int syncfs(int fd) {
    (void)fd;
    errno = EIO;
    return -1;
}
