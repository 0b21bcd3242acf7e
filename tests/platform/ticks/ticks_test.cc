// The platform's nap: it lasts its whole time, however often a signal that
// the host handles interrupts it.
#include "platform/ticks/ticks.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {
volatile sig_atomic_t alarms = 0;
void onAlarm(int) { alarms = alarms + 1; }
}  // namespace

TEST(Ticks, NapLastsItsTimeThroughSignals) {
    struct sigaction on = {}, before;
    on.sa_handler = onAlarm;
    on.sa_flags = SA_RESTART;  // as a host with an interval timer sets it up
    sigaction(SIGALRM, &on, &before);
    itimerval every10ms = {{0, 10000}, {0, 10000}}, off = {};
    setitimer(ITIMER_REAL, &every10ms, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(napTicks(sysconf(_SC_CLK_TCK) / 5), 0);  // a fifth of a second
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_GT(alarms, 3) << "the timer interrupted the nap";
    EXPECT_GE(seconds, 0.19);
}
