#include "platform/ticks/ticks.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

int napTicks(long ticks) {
    if (ticks <= 0) return 0;
    long perSecond = sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) perSecond = 100;
    struct timespec t;
    t.tv_sec = ticks / perSecond;
    t.tv_nsec = (ticks % perSecond) * (1000000000L / perSecond);
    // A signal handled meanwhile (a host's interval timer) does not shorten
    // the nap: it sleeps on for what is left.
    while (nanosleep(&t, &t) != 0) {
        if (errno != EINTR) return -1;
    }
    return 0;
}
