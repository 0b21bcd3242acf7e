// Each step of the run when the shell cannot be started for its command (a
// runner that returns -1 stands in for system()): the unpack ends the run
// naming its command, the installation tool's failure is said and the run
// goes on, and a move into /usr/dist that cannot start ends the run with
// the staging directory in place and nothing more said.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "installer/files/command.h"
#include "tests/fake_dialogs.h"
#include "installer/install_tool.h"
#include "installer/keep.h"
#include "installer/messages.h"
#include "programs.h"
#include "tests/temp_dir.h"
#include "installer/unpack.h"

namespace {

std::string ran;  // every line handed to the runner

int shellThatCannotStart(const char* line) {
    ran += std::string(line) + "\n";
    return -1;
}

using Step = std::function<Outcome(Dialogs&, const InstallPaths&)>;

struct Case {
    const char* name;
    Step step;
    std::vector<Answer> answers;
    Outcome outcome;
    std::vector<std::string> messages;  // every ask, in order
};

void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string archive = dir / "a b.tar", staging = dir / "st";
    writeFile(archive, std::string(1024, '\0'));  // an empty tar archive
    mkdir(staging.c_str(), 0755);
    writeFile(staging + "/README", "as if unpacked");
    ran.clear();
    setCommandRunner(shellThatCannotStart);
    FakeDialogs dialogs(c.answers);
    Outcome outcome = c.step(dialogs, {archive, staging});
    setCommandRunner(nullptr);
    EXPECT_EQ(outcome.goOn, c.outcome.goOn);
    if (!c.outcome.goOn) {
        EXPECT_EQ(outcome.status, c.outcome.status);
    }
    std::vector<std::string> expected = c.messages;
    for (std::string& m : expected)
        if (m.size() >= 9 && m.compare(m.size() - 9, 9, "{staging}") == 0)
            m.replace(m.size() - 9, 9, unpackLeftText(staging));
    EXPECT_EQ(dialogs.messages(), expected) << ran;
    struct stat st;
    EXPECT_EQ(stat((staging + "/README").c_str(), &st), 0) << "the staging directory stays:\n" << ran;
}

Outcome unpack(Dialogs& dialogs, const InstallPaths& paths) {
    Download download;
    Unpacked unpacked = unpackArchive(dialogs, paths, Allowance(), &download);
    return unpacked.end == UnpackEnd::whole ? goOn() : tellUnpackEnd(dialogs, paths, unpacked);
}

Outcome installTool(Dialogs& dialogs, const InstallPaths& paths) {
    handToInstallTool(dialogs, paths);
    return goOn();
}

}  // namespace

TEST(RunSteps, ShellThatCannotBeStarted) {
    // The staging directory holds a file: the notice says where it is.
    runCase({"unpack",
             unpack,
             {pick(0)},
             endRun(1),
             {commandNotStartedText(unpackCommand(geteuid() == 0), -1) + "{staging}"}});
    runCase({"installation tool", installTool, {pick(0)}, goOn(), {installToolNotStarted}});
}

// Needs the private /usr of in_namespace.sh; registered only there (ctest dirops_other_fs).
TEST(RunStepsInNamespace, MoveIntoUsrDistThatCannotBeStarted) {
    if (!getenv("DROVEL_TEST_OTHER_FS")) GTEST_SKIP() << "needs a private /usr (run through in_namespace.sh)";
    ASSERT_TRUE(access("/usr/dist", W_OK) == 0 || mkdir("/usr/dist", 0755) == 0);
    Step keep = [](Dialogs& dialogs, const InstallPaths& paths) { return keepOrDiscard(dialogs, paths, false); };
    runCase({"move into /usr/dist", keep, {pick(0)}, endRun(1), {keepQuestion}});
    rmdir("/usr/dist");
}
