// The directory operations against the real file system. The cases that
// need a second file system run when DROVEL_TEST_OTHER_FS names a directory
// on one (in_namespace.sh mounts a tmpfs there), and are skipped otherwise.
#include "installer/files/dirops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/child.h"
#include "installer/files/command.h"
#include "installer/base/debug.h"
#include "programs.h"
#include "tests/temp_dir.h"

namespace {

// The configured programs, as the traced command lines name them.
const std::string rm = rmProgram, mv = mvProgram, cp = cpProgram;

std::string makeTempDir(const std::string& under) {
    std::string tmpl = under + "/drovel-dirops-XXXXXX";
    if (!mkdtemp(&tmpl[0])) return "";
    return tmpl;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Every path below dir, relative to it, sorted.
std::set<std::string> tree(const std::string& dir) {
    std::set<std::string> names;
    std::string cmd = "cd " + shellQuote(dir) + " && find . -mindepth 1 -print0";
    FILE* p = popen(cmd.c_str(), "r");
    std::string cur;
    for (int c; (c = fgetc(p)) != EOF;) {
        if (c == 0) {
            names.insert(cur.substr(2));
            cur.clear();
        } else
            cur += static_cast<char>(c);
    }
    pclose(p);
    return names;
}

// A distribution with plain entries, a subdirectory and every kind of dot name.
void makeDistribution(const std::string& dir) {
    mkdir(dir.c_str(), 0755);
    writeFile(dir + "/README", "read me");
    mkdir((dir + "/bin").c_str(), 0755);
    writeFile(dir + "/bin/tool", "tool");
    writeFile(dir + "/.hidden", "h");
    writeFile(dir + "/..double", "d");
}

const std::set<std::string> distributionTree = {"README", "bin", "bin/tool", ".hidden", "..double"};

class DirOps : public ::testing::Test {
protected:
    void SetUp() override {
        base = makeTempDir(tempBase());
        ASSERT_FALSE(base.empty());
        Debug = 1;
    }
    void TearDown() override {
        Debug = 0;
        ASSERT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
    }
    std::string base;
};

}  // namespace

TEST_F(DirOps, RemoveDirOnNothingSucceeds) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(removeDir((base + "/nothing").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), rm + " -rf '" + base + "/nothing'\n");
}

// Every entry of the source moves, dot entries too, by the glob that names
// them; a source with nothing in it is a failure.
TEST_F(DirOps, MoveFilesIntoDir) {
    const std::string src = base + "/src", to = base + "/to", s = "'" + src + "'";
    struct Case {
        const char* name;
        void (*fill)(const std::string& dir);
        bool moves;
        std::string globs;  // as the traced mv line names the entries
        std::set<std::string> moved;
    };
    const Case cases[] = {
        {"empty", [](const std::string& d) { mkdir(d.c_str(), 0755); }, false, s + "/*", {}},
        {"dot entries along", makeDistribution, true, s + "/* " + s + "/.[!.]* " + s + "/..?*", distributionTree},
        {"only dot entries",
         [](const std::string& d) {
             mkdir(d.c_str(), 0755);
             writeFile(d + "/.profile", "p");
         },
         true,
         s + "/.[!.]*",
         {".profile"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fill(src);
        mkdir(to.c_str(), 0755);
        testing::internal::CaptureStdout();
        MoveResult result = moveFilesIntoDir(src.c_str(), to.c_str());
        const std::string traced = testing::internal::GetCapturedStdout();
        // The command line, then (in the trace) what the command said.
        EXPECT_EQ(traced.substr(0, traced.find('\n') + 1), mv + " " + c.globs + " '" + to + "'\n");
        if (c.moves) {
            EXPECT_EQ(result.end, MoveEnd::moved);
        } else {
            EXPECT_EQ(result.cause, MoveCause::failed) << "a failure, not a command that could not start";
        }
        EXPECT_EQ(tree(to), c.moved);
        EXPECT_TRUE(tree(src).empty());
        ASSERT_EQ(system(("rm -rf " + s + " '" + to + "'").c_str()), 0);
    }
}

namespace {
enum Target { Absent, Empty, WithEntries };
struct MoveCase {
    Target target;
    bool otherFs;
};

std::string describe(const MoveCase& c) {
    const char* t[] = {"absent", "empty", "with entries"};
    return std::string(t[c.target]) + (c.otherFs ? ", other file system" : ", same file system");
}

void checkMoveDir(const std::string& srcBase, const std::string& dstBase, const MoveCase& c) {
    SCOPED_TRACE(describe(c));
    std::string src = srcBase + "/dist", dst = dstBase + "/kept";
    makeDistribution(src);
    std::set<std::string> expected = distributionTree;
    if (c.target != Absent) mkdir(dst.c_str(), 0755);
    if (c.target == WithEntries) {
        writeFile(dst + "/older", "o");
        expected.insert("older");
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(moveDir(src.c_str(), dst.c_str()).end, MoveEnd::moved);
    std::string traced = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tree(dst), expected);
    EXPECT_FALSE(exists(src));
    std::string s = "'" + src + "'";
    if (!c.otherFs && c.target != WithEntries) {
        EXPECT_EQ(traced, "rename of " + src + " to " + dst + " succeeded\n");
    } else if (!c.otherFs) {
        EXPECT_EQ(traced,
                  mv + " -n " + s + "/* " + s + "/.[!.]* " + s + "/..?* '" + dst + "'\n" + rm + " -rf " + s + "\n");
    } else {
        // Copied name by name into a hidden directory there, flushed, renamed
        // into place, and only then the sources removed.
        size_t at = traced.find("/.drovel-copy-");
        ASSERT_NE(at, std::string::npos) << traced;
        const std::string copies = dst + traced.substr(at, 20);
        std::string names, renames;
        for (const char* n : {"..double", ".hidden", "README", "bin"}) {
            names += " '" + src + "/" + n + "'";
            renames += "rename of " + copies + "/" + n + " to " + dst + "/" + n + " succeeded\n";
        }
        EXPECT_EQ(traced, cp + " -a -n" + names + " '" + copies + "'\n" + renames + rm + " -rf '" + copies + "'\n" +
                              rm + " -rf" + names + "\n" + rm + " -rf " + s + "\n");
    }
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    system(("rm -rf '" + dst + "'").c_str());
}
}  // namespace

// The cases that need the second file system of in_namespace.sh; they are
// registered only where they run (ctest dirops_other_fs).
using DirOpsInNamespace = DirOps;

TEST_F(DirOps, MoveDirSameFileSystem) {
    for (Target t : {Absent, Empty, WithEntries}) checkMoveDir(base, base, {t, false});
}

TEST_F(DirOpsInNamespace, MoveDirOtherFileSystem) {
    const char* other = getenv("DROVEL_TEST_OTHER_FS");
    if (!other) GTEST_SKIP() << "no second file system (DROVEL_TEST_OTHER_FS unset; run through in_namespace.sh)";
    std::string otherBase = makeTempDir(other);
    ASSERT_FALSE(otherBase.empty());
    for (Target t : {Absent, Empty, WithEntries}) checkMoveDir(base, otherBase, {t, true});
    system(("rm -rf '" + otherBase + "'").c_str());
}

TEST_F(DirOps, MoveDirThatFailsKeepsTheSource) {
    makeDistribution(base + "/dist");
    std::string dst = base + "/kept";
    mkdir(dst.c_str(), 0755);
    mkdir((dst + "/bin").c_str(), 0755);
    writeFile(dst + "/bin/other", "blocks the move of bin");
    testing::internal::CaptureStdout();
    MoveResult r = moveDir((base + "/dist").c_str(), dst.c_str());
    EXPECT_EQ(r.end, MoveEnd::failed);
    EXPECT_EQ(r.cause, MoveCause::taken);
    EXPECT_EQ(r.name, "bin");
    std::string traced = testing::internal::GetCapturedStdout();
    EXPECT_EQ(traced.find(rm), std::string::npos) << traced;
    EXPECT_EQ(tree(base + "/dist"), (std::set<std::string>{"bin", "bin/tool"}));
}

TEST_F(DirOps, MoveDirNeverReplacesWhatTheTargetHolds) {
    // A target that holds some of the names keeps them, and what was not
    // moved stays; one that holds every name takes nothing, and the source
    // stays whole. The move fails in both.
    struct Case {
        const char* name;
        bool everyName;
        std::set<std::string> target, source;
    };
    const Case cases[] = {
        {"some names", false, {"README", "bin", ".hidden", "..double"}, {"README", "bin", "bin/tool"}},
        {"every name", true, distributionTree, distributionTree},
    };
    const char* other = getenv("DROVEL_TEST_OTHER_FS");
    for (const Case& c : cases) {
        for (bool otherFs : {false, true}) {
            if (otherFs && !other) continue;  // the case runs again through in_namespace.sh
            SCOPED_TRACE(std::string(c.name) + (otherFs ? ", other file system" : ", same file system"));
            std::string src = base + "/dist", dst = (otherFs ? makeTempDir(other) : base) + "/mine";
            makeDistribution(src);
            if (c.everyName) {
                makeDistribution(dst);
            } else {
                mkdir(dst.c_str(), 0755);
                writeFile(dst + "/README", "the user's own");
                mkdir((dst + "/bin").c_str(), 0755);
            }
            testing::internal::CaptureStdout();
            MoveResult r = moveDir(src.c_str(), dst.c_str());
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(r.end, c.everyName ? MoveEnd::nothingMoved : MoveEnd::failed);
            EXPECT_EQ(r.cause, MoveCause::taken) << "a name the target holds";
            if (!c.everyName) {
                EXPECT_EQ(readFile(dst + "/README"), "the user's own");
            }
            EXPECT_EQ(tree(dst), c.target);
            EXPECT_EQ(tree(src), c.source) << "what was not moved stays";
            system(("rm -rf '" + src + "' '" + dst + "'").c_str());
        }
    }
}

TEST_F(DirOpsInNamespace, CopyAcrossFileSystemsThatFailsRemovesNoSource) {
    const char* other = getenv("DROVEL_TEST_OTHER_FS");
    if (!other) GTEST_SKIP() << "no second file system (DROVEL_TEST_OTHER_FS unset; run through in_namespace.sh)";
    std::string src = base + "/dist", dst = makeTempDir(other) + "/kept";
    makeDistribution(src);
    // More than the other file system holds (a 64 MiB tmpfs).
    ASSERT_EQ(system(("head -c 80M /dev/zero > '" + src + "/big'").c_str()), 0);
    std::set<std::string> whole = distributionTree;
    whole.insert("big");
    // Into a new place, and into /usr/dist's kind of merge where bin/ exists
    // already with an earlier distribution's file: that stays as it was.
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge into an existing bin" : "a new place");
        testing::internal::CaptureStdout();
        if (merge) {
            mkdir(dst.c_str(), 0755);
            mkdir((dst + "/bin").c_str(), 0755);
            writeFile(dst + "/bin/older", "an earlier distribution's");
        }
        MoveResult r = merge ? moveFilesIntoDir(src.c_str(), dst.c_str()) : moveDir(src.c_str(), dst.c_str());
        EXPECT_EQ(r.end, MoveEnd::nothingMoved);
        EXPECT_EQ(r.cause, MoveCause::noRoom) << "the other file system holds 64 MiB";
        EXPECT_GE(r.needed, 80u << 20);
        EXPECT_LT(r.free, r.needed);
        std::string traced = testing::internal::GetCapturedStdout();
        EXPECT_EQ(tree(src), whole) << traced;
        if (merge) {
            EXPECT_EQ(tree(dst), (std::set<std::string>{"bin", "bin/older"})) << "the copies are taken away again";
            EXPECT_EQ(readFile(dst + "/bin/older"), "an earlier distribution's");
        } else {
            EXPECT_TRUE(tree(dst).empty()) << "the copies are taken away again";
        }
    }
    system(("rm -rf '" + dst + "'").c_str());
}

TEST_F(DirOpsInNamespace, MoveFilesIntoDirMergesAcrossFileSystems) {
    // /usr/dist's kind of save on another file system: the user's own bin/
    // takes the distribution's files beside an earlier one's, a same-name
    // file is replaced, and nothing stays behind.
    const char* other = getenv("DROVEL_TEST_OTHER_FS");
    if (!other) GTEST_SKIP() << "no second file system (DROVEL_TEST_OTHER_FS unset; run through in_namespace.sh)";
    std::string src = base + "/dist", dst = makeTempDir(other) + "/usr-dist";
    makeDistribution(src);
    mkdir(dst.c_str(), 0755);
    mkdir((dst + "/bin").c_str(), 0755);
    writeFile(dst + "/bin/older", "an earlier distribution's");
    writeFile(dst + "/README", "an earlier README");
    testing::internal::CaptureStdout();
    EXPECT_EQ(moveFilesIntoDir(src.c_str(), dst.c_str()).end, MoveEnd::moved);
    std::string traced = testing::internal::GetCapturedStdout();
    std::set<std::string> merged = distributionTree;
    merged.insert("bin/older");
    EXPECT_EQ(tree(dst), merged) << traced;
    EXPECT_EQ(readFile(dst + "/README"), "read me");
    EXPECT_EQ(readFile(dst + "/bin/older"), "an earlier distribution's");
    EXPECT_TRUE(tree(src).empty()) << traced;
    system(("rm -rf '" + dst + "'").c_str());
}

namespace {
const char* const hostileNames[] = {
    "with blank", "it's",  "\"dq\"", "$(touch pwned)", "`touch pwned`", "a;touch pwned",
    "*",          "-rf",   "-",      "new\nline",      "\x80\xa0\xff",  "host:dir",
    "~",          "$HOME",
};
}

TEST_F(DirOps, HostileNamesAreRemovedAsExactlyThatPath) {
    const char* other = getenv("DROVEL_TEST_OTHER_FS");
    for (const char* name : hostileNames) {
        SCOPED_TRACE(name);
        std::string dir = base + "/" + name;
        makeDistribution(dir);
        makeDistribution(base + "/decoy");
        writeFile(base + "/with", "half of a name");
        // A relative path too: the form in which a leading "-" would be an option.
        ASSERT_EQ(chdir(base.c_str()), 0);
        EXPECT_EQ(removeDir(name), 0);
        EXPECT_FALSE(exists(dir));
        EXPECT_EQ(tree(base + "/decoy"), distributionTree);
        EXPECT_TRUE(exists(base + "/with"));
        EXPECT_FALSE(exists(base + "/pwned"));
        EXPECT_FALSE(exists("/tmp/pwned"));

        makeDistribution(dir);
        std::string target = std::string(other ? other : base.c_str()) + "/" + name + " target";
        EXPECT_EQ(moveDir(dir.c_str(), target.c_str()).end, MoveEnd::moved);
        EXPECT_EQ(tree(target), distributionTree);
        EXPECT_FALSE(exists(dir));
        EXPECT_EQ(tree(base + "/decoy"), distributionTree);
        system(("rm -rf " + shellQuote(base + "/decoy")).c_str());
        removeDir(target.c_str());
        EXPECT_FALSE(exists(target));
    }
    ASSERT_EQ(chdir("/"), 0);
}
