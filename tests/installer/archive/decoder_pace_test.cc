// The workers a decoder lets decode at once, from the CPU time they used
// in a stretch: one fewer where that many would have done it with a tenth
// to spare (tar, not decoding, holds the run up), all of them otherwise.
#include "installer/archive/decoder_pace.h"

#include <gtest/gtest.h>

namespace {

TEST(DecoderPace, OneWorkerFewerWhereTheOthersWouldKeepUp) {
    const uint64_t ms = 1'000'000;
    struct Case {
        const char* name;
        unsigned most;
        uint64_t busy, elapsed;
        unsigned next;
    };
    const Case cases[] = {
        // Measured: small files on 4 CPUs, the workers used 2.2 to 2.6 of
        // them; large files 3.6 to 3.8; small files on 2 CPUs, 1.5.
        {"4 workers, 2.4 CPUs used", 4, 480 * ms, 200 * ms, 3},
        {"4 workers, 3 with a tenth to spare", 4, 540 * ms, 200 * ms, 3},
        {"4 workers, 3 would barely keep up", 4, 541 * ms, 200 * ms, 4},
        {"4 workers, 3.7 CPUs used", 4, 740 * ms, 200 * ms, 4},
        {"2 workers, 1.5 CPUs used", 2, 300 * ms, 200 * ms, 2},
        {"2 workers, 0.5 CPUs used", 2, 100 * ms, 200 * ms, 1},
        {"16 workers, 10 CPUs used", 16, 2000 * ms, 200 * ms, 15},
        {"1 worker stays 1", 1, 10 * ms, 200 * ms, 1},
        {"no stretch yet", 4, 0, 0, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(decodersToRun(c.most, c.busy, c.elapsed), c.next) << c.name;
}

}  // namespace
