#include "installer/options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool answerOption(const char* first, const char* invocation, int* status) {
    if (strcmp(first, "--help") == 0) {
        printf("Usage: %s tar_file\n", invocation);
        printf("  --help     show this help and exit\n");
        printf("  --version  show the version and exit\n");
    } else if (strcmp(first, "--version") == 0) {
        printf("drovel %s\n", DROVEL_VERSION);
    } else {
        return false;
    }
    *status = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "drovel: standard output: %s\n", strerror(errno));
        *status = 1;
    }
    return true;
}
