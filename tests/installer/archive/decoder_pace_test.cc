// The workers a decoder lets decode at once, from how a stretch went: all
// of them while the sink waits for data, one fewer while the sink is the
// slower side and the others keep ahead, as it was in between.
#include "installer/archive/decoder_pace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DecoderPace, OneWorkerFewerWhileTheSinkIsTheSlowerSide) {
    const uint64_t ms = 1'000'000;
    struct Case {
        const char* name;
        unsigned most, now;
        DecoderLoad load;  // elapsed, busy, sinkWaited
        unsigned next;
    };
    const Case cases[] = {
        {"the sink never waited, 4 workers kept 2.4 CPUs busy", 4, 4, {100 * ms, 240 * ms, 0}, 3},
        {"as much, already one fewer", 4, 3, {100 * ms, 240 * ms, 0}, 3},
        {"busy up to the tenth to spare of 3 workers", 4, 4, {100 * ms, 270 * ms, 0}, 3},
        {"busier: 3 would barely keep up", 4, 4, {100 * ms, 271 * ms, 0}, 4},
        {"decoding is the slower side", 4, 4, {100 * ms, 390 * ms, 0}, 4},
        {"the sink waited a twentieth", 4, 4, {100 * ms, 100 * ms, 5 * ms}, 3},
        {"the sink waited between a twentieth and a tenth", 4, 4, {100 * ms, 100 * ms, 8 * ms}, 4},
        {"as much, one fewer: stays", 4, 3, {100 * ms, 100 * ms, 8 * ms}, 3},
        {"the sink waited more than a tenth", 4, 3, {100 * ms, 290 * ms, 11 * ms}, 4},
        {"2 CPUs, the sink the slower side", 2, 2, {100 * ms, 80 * ms, 0}, 1},
        {"2 CPUs, decoding the slower side", 2, 2, {100 * ms, 150 * ms, 0}, 2},
        {"2 CPUs, one worker waited for", 2, 1, {100 * ms, 95 * ms, 20 * ms}, 2},
        {"one worker stays one", 1, 1, {100 * ms, 10 * ms, 0}, 1},
        {"no stretch yet", 4, 4, {0, 0, 0}, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(decodersToRun(c.most, c.now, c.load), c.next) << c.name;
}

}  // namespace
