// The platform's call that suspends the process for a number of clock
// ticks (sysconf(_SC_CLK_TCK) ticks make one second).
#ifndef PLATFORM_TICKS_H
#define PLATFORM_TICKS_H

// Suspends the calling process for ticks clock ticks (0 or less: returns at
// once), the whole time even when signals are handled meanwhile. Returns 0,
// or -1 when the system cannot sleep.
int napTicks(long ticks);

#endif
