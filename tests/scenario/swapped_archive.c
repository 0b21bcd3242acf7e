/* Preloaded into drovel by a fault test: the first open for writing only
 * (the emptying's; the unpack opens the download for reading and writing) of
 * the path DROVEL_SWAP_PATH first puts the file DROVEL_SWAP_IN at that path
 * (a rename), as another program could between a check and the open. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tests/scenario/preload_mark.h"

static void swapAt(const char* path, int flags) {
    const char* target = getenv("DROVEL_SWAP_PATH");
    const char* in = getenv("DROVEL_SWAP_IN");
    if ((flags & O_ACCMODE) == O_WRONLY && target && in && strcmp(path, target) == 0) rename(in, target);
}

static int openAt(int dir, const char* path, int flags, va_list args) {
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    swapAt(path, flags);
    return (int)syscall(SYS_openat, dir, path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = openAt(AT_FDCWD, path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = openAt(AT_FDCWD, path, flags, args);
    va_end(args);
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = openAt(dir, path, flags, args);
    va_end(args);
    return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = openAt(dir, path, flags, args);
    va_end(args);
    return fd;
}
