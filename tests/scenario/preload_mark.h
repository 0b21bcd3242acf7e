/* For the libraries that tests preload into drovel: when loaded, each
 * creates the file that DROVEL_PRELOAD_MARK names, so that a test whose
 * library did not load (a path the loader could not take) fails instead
 * of passing without its fault. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void markLoaded(void) {
    const char* mark = getenv("DROVEL_PRELOAD_MARK");
    int fd = mark ? open(mark, O_CREAT | O_WRONLY | O_CLOEXEC, 0644) : -1;
    if (fd >= 0) close(fd);
}
