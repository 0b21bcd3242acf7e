// Times the room test's size reader on one archive: prints "SECONDS SIZE
// EXACT PEAK_RSS_KIB" (EXACT: 1 when the size is recorded; the peak of the
// whole process).
//   bench-expanded-size ARCHIVE
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "installer/archive/expanded_size.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bench-expanded-size ARCHIVE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    Expansion e = expandedSize(fd);
    clock_gettime(CLOCK_MONOTONIC, &b);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%.6f %llu %d %ld\n", (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9,
           static_cast<unsigned long long>(e.size), e.kind == SizeKind::trusted ? 1 : 0, usage.ru_maxrss);
    return 0;
}
