// The steps after the staging search (unpack, emptying, the installation
// tool, keep or discard) when the shell cannot be started for one of their
// commands: a runner that returns -1 stands in for system().
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "fake_dialogs.h"
#include "install_tool.h"
#include "keep.h"
#include "messages.h"
#include "programs.h"
#include "temp_dir.h"
#include "unpack.h"

namespace {

std::vector<int> results;  // what the runner returns, call by call (then: it runs the line)
size_t calls = 0;
std::string ran;           // every line handed to the runner

int fakeRunner(const char* line) {
    ran += std::string(line) + "\n";
    return calls < results.size() ? results[calls++] : system(line);
}

struct Case {
    const char* name;
    std::vector<int> results;
    std::vector<Answer> answers;
    bool needsDist;
    int status;
    std::vector<std::string> messages;
};

// The steps as the entry runs them after the staging search.
Outcome afterStaging(Dialogs& dialogs, const InstallPaths& paths) {
    Download download;
    Outcome outcome = unpackArchive(dialogs, paths, Allowance(), &download);
    if (!outcome.goOn) return outcome;
    emptyArchive(paths, &download);
    handToInstallTool(dialogs, paths);
    return keepOrDiscard(dialogs, paths);
}

void runCase(const Case& c, const TempDir& dir) {
    SCOPED_TRACE(c.name);
    // The archive: an empty tar archive (the runner does not run tar).
    const std::string archive = dir / "a b.tar", staging = dir / "st";
    writeFile(archive, std::string(1024, '\0'));
    mkdir(staging.c_str(), 0755);
    writeFile(staging + "/README", "as if unpacked");
    results = c.results;
    calls = 0;
    ran.clear();
    setCommandRunner(fakeRunner);
    FakeDialogs dialogs(c.answers);
    InstallPaths paths = {"a b.tar", archive, "st", staging};
    Outcome outcome = afterStaging(dialogs, paths);
    setCommandRunner(nullptr);
    EXPECT_FALSE(outcome.goOn);
    EXPECT_EQ(outcome.status, c.status);
    std::vector<std::string> shown = dialogs.messages();
    ASSERT_GE(shown.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); i++) EXPECT_EQ(shown[i].substr(0, c.messages[i].size()), c.messages[i]);
    if (c.needsDist) {
        EXPECT_EQ(shown.size(), 1u) << "no message after a move that could not be started: " << shown.back();
        struct stat st;
        EXPECT_EQ(stat(staging.c_str(), &st), 0) << "the staging directory stays:\n" << ran;
    }
    if (c.results[0] < 0) {
        EXPECT_EQ(ran.find(installToolProgram), std::string::npos);
    }
}

}  // namespace

TEST(RunSteps, ShellThatCannotBeStarted) {
    if (access("/usr/dist", F_OK) == 0) GTEST_SKIP() << "/usr/dist exists here: the keep question would differ";
    TempDir dir;
    runCase({"unpack", {-1}, {pick(0)}, false, 1,
             {commandNotStartedText(unpackCommand(geteuid() == 0), -1)}}, dir);
    runCase({"installation tool", {0, -1}, {pick(0), pick(1)}, false, 0,
             {installToolNotStarted, namedKeepQuestion("st")}}, dir);
}

// Needs the private /usr of in_namespace.sh; registered only there (ctest dirops_other_fs).
TEST(RunStepsInNamespace, MoveIntoUsrDistThatCannotBeStarted) {
    // Needs a private /usr: in_namespace.sh names its second file system.
    if (!getenv("DROVEL_TEST_OTHER_FS")) GTEST_SKIP() << "needs a private /usr (run through in_namespace.sh)";
    ASSERT_TRUE(access("/usr/dist", W_OK) == 0 || mkdir("/usr/dist", 0755) == 0);
    TempDir dir;
    runCase({"move into /usr/dist", {0, 0, -1}, {pick(0)}, true, 1,
             {keepQuestion}}, dir);
    rmdir("/usr/dist");
}
