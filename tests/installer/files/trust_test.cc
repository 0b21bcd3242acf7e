// Who else can change a directory: the rule over a directory and its
// ancestors, on directories made for the case.
#include "installer/files/trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/temp_dir.h"

TEST(Trust, DirectoryAndAncestors) {
    TempDir dir;  // below /tmp, which is sticky
    struct Case {
        const char* path;
        mode_t mode;
        bool changeable;
    };
    const Case cases[] = {
        {"own", 0755, false},           {"group", 0775, true},       {"open", 0777, true}, {"sticky", 01777, false},
        {"sticky-group", 01775, false}, {"open/inside", 0755, true},  // an ancestor others can change
        {"sticky/inside", 0700, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(mkdir((dir / c.path).c_str(), 0700), 0) << c.path;
        ASSERT_EQ(chmod((dir / c.path).c_str(), c.mode), 0) << c.path;
    }
    for (const Case& c : cases) EXPECT_EQ(changeableByOthers(dir / c.path), c.changeable) << c.path;
    ASSERT_EQ(symlink((dir / "open").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(changeableByOthers(dir / "link")) << "judged by where the link leads";
    EXPECT_FALSE(changeableByOthers(dir / "missing")) << "no directory: judged by what is done with it";
    if (geteuid() == 0) {
        ASSERT_EQ(chown((dir / "own").c_str(), 1234, 1234), 0);
        EXPECT_TRUE(changeableByOthers(dir / "own")) << "another user's";
    }
}
