#include "installer/entry.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

TEST(Entry, EmptyArgumentVectorTracesALineEndAndPrintsUsage) {
    std::string traceName = tempBase() + "/drovel-entry-XXXXXX";
    char* traceFile = &traceName[0];
    int fd = mkstemp(traceFile);
    ASSERT_GE(fd, 0);
    char* argv[] = {nullptr};
    EXPECT_EXIT(
        {
            setenv("DROVEL_DEBUG", "", 1);
            freopen(traceFile, "w", stdout);
            drovelMain(0, argv, nullptr);  // ends before any dialog
        },
        ::testing::ExitedWithCode(1), "^Usage: drovel tar_file\n$");
    std::stringstream written;
    written << std::ifstream(traceFile).rdbuf();
    EXPECT_EQ(written.str(), "\n");
    remove(traceFile);
}
