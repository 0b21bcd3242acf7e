#include "installer/base/debug.h"

#include <cstdio>

int Debug = 0;

void trace(const std::string& line) {
    if (!Debug) return;
    fwrite(line.data(), 1, line.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}
