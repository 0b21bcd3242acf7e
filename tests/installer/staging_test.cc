#include "installer/staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "tests/fake_dialogs.h"
#include "installer/messages.h"
#include "tests/temp_dir.h"

TEST(RoomTest, FreeSpaceMustExceedThirteenTenthsOfTheArchive) {
    struct Case {
        int64_t size;
        uint64_t bfree, bsize;
        bool room;
    };
    const Case cases[] = {
        {10, 13, 1, false},  // F == 1.3 * size exactly
        {10, 14, 1, true},
        {1000, 1, 1300, false},  // equal again, through the block size
        {1000, 1, 1301, true},
        {0, 1, 4096, true},   // empty archive, one free block
        {0, 0, 4096, false},  // no free block at all
        {1, 0, 1, false},
        {INT64_MAX, UINT64_MAX, 4096, true},         // product beyond 2^64 must not wrap
        {INT64_MAX / 2, (1ull << 52), 4096, true},   // 2^64 exactly would wrap to 0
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
        char* cwd = getcwd(nullptr, 0);
        start = cwd;
        free(cwd);
    }
    void TearDown() override { ASSERT_EQ(chdir(start.c_str()), 0); }
    TempDir dir;
    const std::string base = dir.path();
    std::string start;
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

namespace {

// An archive far larger than any disk here (a sparse file): no candidate
// has room for it until it shrinks.
bool makeHuge(const std::string& path) { return truncate(path.c_str(), 1ll << 43) == 0; }

const std::vector<std::string> stagingLabels = {cancelLabel, chooseAnotherLabel};

}  // namespace

TEST_F(StagingDirTest, SearchAsksOnceTheArchiveDirectoryFails) {
    if (access("/usr/dist", F_OK) == 0) GTEST_SKIP() << "/usr/dist exists here: the first candidate would differ";
    const std::string archive = dir / "a.tar", other = dir / "other", shared = dir / "shared", plain = dir / "plain";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);  // others can change it
    writeFile(plain, "plain");
    struct Case {
        const char* name;
        bool huge;
        std::vector<Answer> answers;
        bool goOn;
        int status;
        std::vector<std::string> messages;
        std::string stagedIn;  // where the staging directory was made
    };
    auto shrink = [&] { ASSERT_EQ(truncate(archive.c_str(), 10), 0); };
    Answer shrinkThenOther = accept(other);
    shrinkThenOther.before = shrink;
    Answer shrinkThenPlain = accept(plain);
    shrinkThenPlain.before = shrink;
    const std::string noRoomHere = candidateFailureText(CandidateFailure::noRoom, base);
    const std::string noRoomOther = candidateFailureText(CandidateFailure::noRoom, other);
    const Case cases[] = {
        {"room in the archive's directory", false, {}, true, 0, {}, base},
        {"Cancel", true, {pick(0)}, false, 1, {noRoomHere}, ""},
        {"closed", true, {pick(-1)}, false, 1, {noRoomHere}, ""},
        {"chooser cancelled", true, {pick(1), cancel()}, false, 0, {noRoomHere}, ""},
        {"chosen, still no room, then it shrank",
         true,
         {pick(1), accept(other), pick(1), shrinkThenOther},
         true,
         0,
         {noRoomHere, noRoomOther},
         other},
        {"a place that others can change, then another",
         true,
         {pick(1), accept(shared), pick(1), shrinkThenOther},
         true,
         0,
         {noRoomHere, candidateFailureText(CandidateFailure::untrusted, shared)},
         other},
        {"a plain file (room enough now), then another",
         true,
         {pick(1), shrinkThenPlain, pick(1), accept(other)},
         true,
         0,
         {noRoomHere, candidateFailureText(CandidateFailure::notWritable, plain)},
         other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(archive, "0123456789");
        if (c.huge && !makeHuge(archive)) GTEST_SKIP() << "this file system holds no sparse file of 8 TiB";
        FakeDialogs dialogs(c.answers);
        StagingPlace place;
        StagingSearch search;
        Outcome outcome = findStagingDir(dialogs, archive.c_str(), &search, &place);
        EXPECT_EQ(outcome.goOn, c.goOn);
        if (!c.goOn) {
            EXPECT_EQ(outcome.status, c.status);
        }
        EXPECT_EQ(dialogs.messages(), c.messages);
        EXPECT_FALSE(dialogs.answersLeft());
        // Each chooser starts at the candidate that failed last: the archive's
        // directory, then the place chosen before.
        std::string chooserStart = base;
        size_t answer = 0;
        for (const Shown& s : dialogs.shown) {
            if (s.kind == "ask") {
                EXPECT_EQ(s.labels, stagingLabels);
            }
            if (s.kind == "choose") {
                EXPECT_EQ(s.text, chooserStart) << "the chooser starts at the candidate that failed";
                chooserStart = c.answers[answer].path;
            }
            answer++;
        }
        if (c.goOn) {
            ASSERT_NE(place.path, nullptr);
            EXPECT_EQ(std::string(place.path).substr(0, c.stagedIn.size() + 5), c.stagedIn + "/dist");
            EXPECT_EQ(rmdir(place.path), 0);
        }
        ASSERT_EQ(chdir(start.c_str()), 0);
    }
}

TEST_F(StagingDirTest, SearchEndsWhenTheArchiveCannotBeExamined) {
    FakeDialogs dialogs({});
    StagingPlace place;
    StagingSearch search;
    Outcome outcome = findStagingDir(dialogs, (dir / "missing.tar").c_str(), &search, &place);
    EXPECT_FALSE(outcome.goOn);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StagingDirTest, WhatAnUnpackFoundHoldsWhileTheArchiveIsUnchanged) {
    // An unpack found that the archive holds far more than any place has:
    // the next places are judged by that, until the archive changes.
    if (access("/usr/dist", F_OK) == 0) GTEST_SKIP() << "/usr/dist exists here: the first candidate would differ";
    const std::string archive = dir / "a.tar", other = dir / "other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    ASSERT_EQ(system(("printf 0123456789 > '" + archive + "'").c_str()), 0);
    FeedReport found;
    found.end = FeedEnd::refused;
    found.total.bytes = 1ull << 50;  // a petabyte
    struct Case {
        const char* name;
        bool changed;
        bool goOn;
    };
    const Case cases[] = {{"unchanged: no place has room", false, false}, {"changed: it is judged afresh", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StagingSearch search;
        search.candidate = other;
        search.fallbackPending = false;
        noRoomAfterAll(&search, archive.c_str(), found);
        if (c.changed) {
            ASSERT_EQ(system(("printf more >> '" + archive + "'").c_str()), 0);
        }
        // The place where the unpack stopped had too little room; the next one is picked.
        FakeDialogs dialogs({pick(1), accept(other), pick(0)});
        StagingPlace place;
        Outcome outcome = findStagingDir(dialogs, archive.c_str(), &search, &place);
        EXPECT_EQ(outcome.goOn, c.goOn);
        std::vector<std::string> expected = {candidateFailureText(CandidateFailure::noRoom, other)};
        if (!c.goOn) expected.push_back(candidateFailureText(CandidateFailure::noRoom, other));
        EXPECT_EQ(dialogs.messages(), expected);
        if (place.path) {
            EXPECT_EQ(rmdir(place.path), 0);
        }
        ASSERT_EQ(chdir(start.c_str()), 0);
    }
}

TEST(RoomTest, MembersAreChargedThePlacesAllocationUnit) {
    struct Case {
        const char* what;
        uint64_t probed, fsBlock, unit;
    };
    const Case cases[] = {
        {"NFS: a small file takes 4 KiB, the block is the transfer size", 4096, 1 << 20, 4096},
        {"NFS onto a server whose files take 16 KiB", 16384, 1 << 20, 16384},
        {"a local file system: the probe and the block agree", 4096, 4096, 4096},
        {"a file system that allocates in 64 KiB clusters", 65536, 4096, 65536},
        {"nothing learnt, a plain block", 0, 1024, 1024},
        {"nothing learnt, the block is NFS's transfer size", 0, 1 << 20, 4096},
        {"a probe of less than a sector", 100, 4096, 4096},
    };
    for (const Case& c : cases) EXPECT_EQ(allocationUnit(c.probed, c.fsBlock), c.unit) << c.what;
}

TEST(RoomTest, AllowanceCountsTheAllocationUnitWhateverTheStatfsBlock) {
    // 40 MiB free on an NFS mount that reports 1 MiB blocks, files taking 4 KiB.
    struct statfs fs = {};
    fs.f_bsize = 1 << 20;
    fs.f_bfree = 40;
    fs.f_bavail = 38;
    fs.f_files = 0;
    Expansion e;
    e.size = 15677440;
    const Allowance a = allowanceFor(e, fs, 4096);
    EXPECT_EQ(a.blockSize, 4096u);
    EXPECT_EQ(a.blocks, static_cast<uint64_t>(40 * 256 / 1.3));
    EXPECT_EQ(a.blocksLine, 38 * 256 - a.blocks);
    EXPECT_EQ(a.inodes, UINT64_MAX);
    EXPECT_EQ(a.bytes, static_cast<uint64_t>(15677440 * 1.3));
    // 1,800 members of 8 KiB, each with its share of a directory block, fit.
    const uint64_t members = 1800 * (8192 / 4096) + 1800 / 16 + 1;
    EXPECT_LT(members, a.blocks);
}
