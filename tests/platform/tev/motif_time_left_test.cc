// The time left that a note shows, from the time a work has run and how far
// it has come.
#include "platform/tev/motif_time_left.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeLeft, SaysWhatIsLeftOnceKnown) {
    struct Case {
        double elapsed, fraction;
        const char* shown;
    } cases[] = {
        {4.9, 0.5, ""},                        // too early
        {60, 0.04, ""},                        // too little done
        {10, 1, ""},                           // whole
        {10, 0.5, "About 10 seconds left"},    // 10 s left
        {8, 0.5, "About 8 seconds left"},      // to the second below 10
        {5, 0.5, "About 5 seconds left"},      // the least number shown
        {49, 0.91, "A few seconds left"},      // 4.85 s: no number
        {99, 0.99, "A few seconds left"},      // 1 s
        {600, 0.9999, "A few seconds left"},   // 0.06 s: never "About 0 seconds"
        {34, 0.5, "About 30 seconds left"},    // to ten seconds
        {100, 0.5, "About 2 minutes left"},    // 100 s
        {3000, 0.5, "About 50 minutes left"},  // minutes
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeLeft(c.elapsed, c.fraction), c.shown) << c.elapsed << " s at " << c.fraction;
}

}  // namespace
