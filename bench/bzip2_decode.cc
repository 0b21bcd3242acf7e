// Times the download decoder on one bzip2 file: prints "SECONDS END BYTES"
// (END: how the decoding ended, as DecodeEnd numbers it; BYTES: the plain
// bytes handed on).
//   bench-bzip2-decode FILE
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "installer/archive/decode.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bench-bzip2-decode FILE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    unsigned long long bytes = 0;
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    DecodeEnd end = decodeArchive(fd, Format::bzip2, [&](const unsigned char*, size_t n) {
        bytes += n;
        return true;
    });
    clock_gettime(CLOCK_MONOTONIC, &b);
    printf("%.6f %d %llu\n", (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9, static_cast<int>(end), bytes);
    return 0;
}
