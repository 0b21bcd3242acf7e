// The run after the staging search when the shell cannot be started for one
// of its commands (a runner that returns -1 stands in for system()).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "drovel_win.h"
#include "handoff.h"
#include "scripted.h"

namespace {

std::vector<int> results;  // what the runner returns, call by call (then 0)
size_t calls = 0;

int fakeRunner(const char* line) {
    report(std::string("run ") + line);
    return calls < results.size() ? results[calls++] : 0;
}

struct Case {
    const char* name;
    std::vector<int> results;
    std::string answers;
    bool needsDist;
    int status;
    std::vector<std::string> messages;
};

// The messages of the dialogs answered, as the transcript writes them.
std::vector<std::string> messages(const ScriptedRun& run) {
    std::vector<std::string> found;
    for (const std::string& line : run.transcript) {
        size_t at = line.find("\"message\":\"");
        if (line.find("\"mode\":\"answer\"") != std::string::npos && at != std::string::npos)
            found.push_back(line.substr(at + 11, line.find("\"", at + 11) - at - 11));
    }
    return found;
}

// The archive the cases unpack: a regular file (what it holds does not
// matter, the runner does not run tar).
const std::string archivePath = "/tmp/drovel-handoff-a b.tar";

void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    std::ofstream(archivePath) << "archive";
    ScriptedRun run = runScripted(c.answers, [&] {
        results = c.results;
        setCommandRunner(fakeRunner);
        char className[] = "floxen";
        TevApp app(className, nullptr, nullptr, nullptr, 0);
        DrovelWin window("drovel");
        window.popupMsg("busy");
        InstallPaths paths = {"a b.tar", archivePath, "st", "/tmp/st"};
        installDistribution(window, paths);
    });
    EXPECT_EQ(run.status, c.status);
    std::vector<std::string> shown = messages(run);
    ASSERT_GE(shown.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); i++) EXPECT_EQ(shown[i].substr(0, c.messages[i].size()), c.messages[i]);
    if (c.needsDist) {
        EXPECT_EQ(shown.size(), 1u) << "no message after a move that could not be started";
        EXPECT_EQ(run.output.find("/bin/rm"), std::string::npos) << "the staging directory stays:\n" << run.output;
    }
    if (c.results[0] < 0) {
        EXPECT_EQ(run.output.find("Instarra"), std::string::npos);
    }
    unlink(archivePath.c_str());
}

const char* const d5Start = "The st directory has been created to serve\\nas a distribution source.";

}  // namespace

TEST(Handoff, ShellThatCannotBeStarted) {
    if (access("/usr/dist", F_OK) == 0) GTEST_SKIP() << "/usr/dist exists here: the keep question would differ";
    runCase({"unpack", {-1}, "1\n", false, 1,
             {"Couldn't run command '/sbin/tar xf '" + archivePath + "' > /dev/null': error -1"}});
    runCase({"installation tool", {0, -1}, "1\n0\n", false, 0, {"Couldn't run Instarra!", d5Start}});
}

TEST(Handoff, MoveIntoUsrDistThatCannotBeStarted) {
    // Needs a private /usr: in_namespace.sh names its second file system.
    if (!getenv("DROVEL_TEST_OTHER_FS")) GTEST_SKIP() << "needs a private /usr (run through in_namespace.sh)";
    ASSERT_TRUE(access("/usr/dist", W_OK) == 0 || mkdir("/usr/dist", 0755) == 0);
    runCase({"move into /usr/dist", {0, 0, -1}, "1\n", true, 1,
             {"Do you want to save this distribution\\nfor future installations, or remove it?"}});
    rmdir("/usr/dist");
}
