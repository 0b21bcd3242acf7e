#include "entry.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug.h"
#include "dirops.h"
#include "dialogs.h"
#include "install_tool.h"
#include "keep.h"
#include "messages.h"
#include "options.h"
#include "staging.h"
#include "unpack.h"

namespace {

// p made absolute against cwd, without the leading "./" components.
std::string absolute(const std::string& cwd, const char* p) {
    if (p[0] == '/') return p;
    while (p[0] == '.' && p[1] == '/') p += 2;
    return cwd + "/" + p;
}

// The directory the run started in; "" when it cannot be determined (an
// unreadable parent, a removed directory): errno tells why.
std::string startDirectory() {
    char* path = getcwd(nullptr, 0);
    if (!path) return "";
    std::string cwd = path;
    free(path);
    return cwd;
}

// A relative staging path made absolute: against the start directory, or,
// when that is unknown, as the current directory (the staging directory)
// names itself; "" when neither can be had.
std::string startDirectoryOr(const std::string& cwd, const char* staging) {
    if (!cwd.empty()) return absolute(cwd, staging);
    return startDirectory();
}

void traceArguments(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc && argv[i]; i++) line += std::string(argv[i]) + " ";
    trace(line);
}

// Everything after the busy note is up: each step goes on or ends the run.
Outcome install(Dialogs& dialogs, const char* archive, const std::string& cwd) {
    StagingSearch search;
    for (;;) {
        char* staging = nullptr;
        Allowance allowance;
        Outcome outcome = findStagingDir(dialogs, archive, &search, &staging, &allowance);
        if (!outcome.goOn) return outcome;
        std::string absoluteStaging = staging[0] == '/' ? staging : startDirectoryOr(cwd, staging);
        if (absoluteStaging.empty()) {
            perror("drovel: getcwd");
            return endRun(1);
        }
        InstallPaths paths = {archive, absolute(cwd, archive), staging, absoluteStaging};
        Download download;
        outcome = unpackArchive(dialogs, paths, allowance, &download);
        if (!outcome.goOn) return outcome;
        if (download.fed.end == FeedEnd::refused) {
            // More than the place's allowance: what was written is no distribution.
            if (chdir(cwd.empty() ? "/" : cwd.c_str()) != 0) return endRun(1);
            removeDir(paths.absoluteStaging.c_str());
            noRoomAfterAll(&search, archive, download.fed);
            continue;
        }
        emptyArchive(paths, &download);
        handToInstallTool(dialogs, paths);
        return keepOrDiscard(dialogs, paths);
    }
}

}  // namespace

int drovelMain(int argc, char** argv, DialogOpener openDialogs) {
    // A parent that ignores SIGCHLD hands that on: system() could then not
    // learn how any command ended.
    signal(SIGCHLD, SIG_DFL);
    if (getenv("DROVEL_DEBUG")) Debug = 1;
    if (Debug) traceArguments(argc, argv);
    if (argc < 2) {
        fprintf(stderr, "Usage: %s tar_file\n", argc > 0 && argv[0] ? argv[0] : "drovel");
        exit(1);
    }
    int optionStatus = 0;
    if (answerOption(argv[1], argv[0], &optionStatus)) exit(optionStatus);
    const char* archive = argv[1];
    // The start directory serves only to make relative paths absolute.
    const std::string cwd = startDirectory();
    if (cwd.empty() && archive[0] != '/') {
        perror("drovel: getcwd");
        exit(1);
    }

    std::unique_ptr<Dialogs> dialogs = openDialogs(&argc, argv);
    dialogs->noteUp(busyMessage);
    Outcome outcome = install(*dialogs, archive, cwd);
    // exit() leaves the window and the application object in place; only
    // the way out that kept the distribution under a chosen name takes
    // them down, by returning.
    if (!outcome.goOn) exit(outcome.status);
    return 0;
}
