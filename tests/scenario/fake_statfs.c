/* Preloaded into drovel by a test: the file system of /usr/dist reports
 * that none of its free blocks is available to ordinary users (as one with
 * reserved blocks does for them), so that a room test that used f_bavail
 * instead of f_bfree would fail. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <sys/statfs.h>

#include "tests/scenario/preload_mark.h"

static void reserve(const char* path, struct statfs* buf) {
    if (strcmp(path, "/usr/dist") == 0) buf->f_bavail = 0;
}

int statfs(const char* path, struct statfs* buf) {
    int (*real)(const char*, struct statfs*) = (int (*)(const char*, struct statfs*))dlsym(RTLD_NEXT, "statfs");
    int result = real(path, buf);
    if (result == 0) reserve(path, buf);
    return result;
}

int statfs64(const char* path, struct statfs64* buf) {
    int (*real)(const char*, struct statfs64*) = (int (*)(const char*, struct statfs64*))dlsym(RTLD_NEXT, "statfs64");
    int result = real(path, buf);
    if (result == 0) reserve(path, (struct statfs*)buf);
    return result;
}
