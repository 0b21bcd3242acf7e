#include "staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

TEST(RoomTest, FreeSpaceMustExceedThirteenTenthsOfTheArchive) {
    struct Case { int64_t size; uint64_t bfree, bsize; bool room; };
    const Case cases[] = {
        {10, 13, 1, false},                 // F == 1.3 * size exactly
        {10, 14, 1, true},
        {1000, 1, 1300, false},             // equal again, through the block size
        {1000, 1, 1301, true},
        {0, 1, 4096, true},                 // empty archive, one free block
        {0, 0, 4096, false},                // no free block at all
        {1, 0, 1, false},
        {INT64_MAX, UINT64_MAX, 4096, true},       // product beyond 2^64 must not wrap
        {INT64_MAX / 2, (1ull << 52), 4096, true}, // 2^64 exactly would wrap to 0
        {INT64_MAX, 1ull << 31, 1ull << 32, false},  // 2^63 < 1.3 * (2^63 - 1)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasRoom(c.size, c.bfree, c.bsize), c.room)
            << "size " << c.size << ", " << c.bfree << " blocks of " << c.bsize;
    }
}

TEST(RoomTest, FreeSpaceIsPrintedExactly) {
    EXPECT_EQ(freeSpaceText(0, 4096), "0");
    EXPECT_EQ(freeSpaceText(61861450, 4096), "253384499200");
    EXPECT_EQ(freeSpaceText(1ull << 52, 4096), "18446744073709551616");
    EXPECT_EQ(freeSpaceText(UINT64_MAX, UINT64_MAX), "340282366920938463426481119284349108225");
}

class StagingDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/drovel-staging-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        base = dir;
        char* cwd = getcwd(nullptr, 0);
        start = cwd;
        free(cwd);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(start.c_str()), 0);
        std::string rm = "rm -rf '" + base + "'";
        ASSERT_EQ(system(rm.c_str()), 0);
    }
    std::string base, start;
};

TEST_F(StagingDirTest, CreatesAndEntersAFreshDirectory) {
    mode_t old = umask(027);
    char* staging = chdirToInstallDir(base.c_str());
    umask(old);
    ASSERT_NE(staging, nullptr);
    std::string path = staging;
    ASSERT_EQ(path.size(), base.size() + 11);
    EXPECT_EQ(path.substr(0, base.size() + 5), base + "/dist");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    char* cwd = getcwd(nullptr, 0);
    EXPECT_EQ(std::string(cwd), path);
    free(cwd);
    char* second = chdirToInstallDir(base.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(std::string(second), path);
}

TEST_F(StagingDirTest, RefusesWhatCannotHoldADirectory) {
    std::string file = base + "/plain";
    ASSERT_EQ(system(("touch '" + file + "'").c_str()), 0);
    EXPECT_EQ(chdirToInstallDir(file.c_str()), nullptr);
    EXPECT_EQ(chdirToInstallDir((base + "/missing").c_str()), nullptr);
    std::string longPath = base + "/" + std::string(PATH_MAX * 2, 'x');
    EXPECT_EQ(chdirToInstallDir(longPath.c_str()), nullptr);
}
