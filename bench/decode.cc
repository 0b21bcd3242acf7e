// Decodes one download as drovel does (its own decoders and threads) and
// drops what comes out: prints "SECONDS CPU_SECONDS BYTES", the wall time
// of the decoding, the CPU time of the whole process (user and system, all
// threads) and the plain bytes. bench/whole_run.py's limit counts the CPU.
//   bench-decode ARCHIVE
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "installer/archive/decode.h"
#include "installer/archive/format.h"

static double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bench-decode ARCHIVE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    unsigned char head[512];
    ssize_t n = fd < 0 ? -1 : pread(fd, head, sizeof head, 0);
    if (n < 0) return 1;
    unsigned long long bytes = 0;
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    DecodeEnd end = decodeArchive(fd, formatOf(head, n), [&](const unsigned char*, size_t size) {
        bytes += size;
        return true;
    });
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (end != DecodeEnd::end) return 1;
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%.6f %.6f %llu\n", (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9,
           seconds(usage.ru_utime) + seconds(usage.ru_stime), bytes);
    return 0;
}
