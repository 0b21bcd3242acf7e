/* Preloaded into drovel by a fault test: the bzip2, xz and zstd libraries
 * cannot be opened, as on a system that lacks them; every other dlopen
 * goes on as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

#include "tests/scenario/preload_mark.h"

static const char* refused;

void* dlopen(const char* file, int mode) {
    static void* (*real)(const char*, int);
    if (!real) real = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    if (file && (strstr(file, "libbz2") || strstr(file, "liblzma") || strstr(file, "libzstd"))) {
        refused = file;
        return NULL;
    }
    return real(file, mode);
}

char* dlerror(void) {
    static char* (*real)(void);
    static char text[256];
    if (!real) real = (char* (*)(void))dlsym(RTLD_NEXT, "dlerror");
    if (!refused) return real();
    strcpy(text, refused);
    strcat(text, ": cannot open shared object file: No such file or directory");
    refused = NULL;
    return text;
}
