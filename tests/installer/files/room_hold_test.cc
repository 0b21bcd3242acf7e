#include "installer/files/room_hold.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace {
std::vector<std::string> drovelFiles(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name).compare(0, 7, ".drovel") == 0) names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
}

std::string contents(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
}  // namespace

TEST(RoomHold, TextThatIsNoHoldClaimsEverything) {
    const Claim all = {UINT64_MAX, UINT64_MAX};
    struct Case {
        std::string text;
        Claim claim;
    };
    const Case cases[] = {
        {holdText({12345, 67}), {12345, 67}},
        {holdText({0, 0}), {0, 0}},
        {"", all},                             // made, not yet written
        {"12345", all},                        // cut
        {"12345 67", all},                     // no end of line
        {"99999999999999999999999 1\n", all},  // past 2^64
        {"x 1\n", all},
    };
    for (const Case& c : cases) {
        Claim got = parsedHold(c.text);
        EXPECT_EQ(got.bytes, c.claim.bytes) << c.text;
        EXPECT_EQ(got.inodes, c.claim.inodes) << c.text;
    }
}

TEST(RoomHold, AHoldIsNamedInThePlacesLockAndGoesWithItsUnpack) {
    TempDir place;
    PlaceLock lock;
    lockPlace(place.path(), &lock);
    ASSERT_GE(lock.fd, 0);
    EXPECT_EQ(heldByOthers(&lock).bytes, 0u);
    ASSERT_TRUE(takeHold(&lock, {64 << 20, 100}));
    unlockPlace(&lock);
    ASSERT_EQ(lock.holds.size(), 1u);
    EXPECT_EQ(contents(place / ".drovel-room"), lock.holds[0] + "\n");
    EXPECT_EQ(contents(place / lock.holds[0]), holdText({64 << 20, 100}));
    releaseHold();
    EXPECT_EQ(drovelFiles(place.path()), std::vector<std::string>());
}
