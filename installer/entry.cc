#include "installer/entry.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/base/debug.h"
#include "installer/files/dirops.h"
#include "window/dialogs.h"
#include "installer/install_tool.h"
#include "installer/keep.h"
#include "installer/messages.h"
#include "installer/options.h"
#include "installer/paths.h"
#include "installer/removal.h"
#include "installer/staging.h"
#include "installer/unpack.h"

namespace {

// Started with a standard descriptor closed, the program would hand its
// number to the first file it opens (the download, a transcript, a staging
// file), and what it and its commands write to standard output or error
// would land there: each closed one is opened on /dev/null first. Where
// not even that can be opened, the program ends with status 1.
bool standardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) return false;  // the numbers below it are open, so this one is too
    }
    return true;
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

void traceArguments(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc && argv[i]; i++) line += std::string(argv[i]) + " ";
    trace(line);
}

// Everything after the busy note is up: each step goes on or ends the run.
Outcome install(Dialogs& dialogs, const char* given, const std::string& archive, const std::string& cwd) {
    Outcome outcome = checkDownload(dialogs, archive);
    if (!outcome.goOn) return outcome;
    StagingSearch search;
    search.startDir = cwd;
    search.given = given;
    for (;;) {
        StagingPlace place;
        outcome = findStagingDir(dialogs, archive.c_str(), &search, &place);
        if (!outcome.goOn) return outcome;
        std::string absoluteStaging = absoluteAgainst(cwd, place.path);
        if (absoluteStaging[0] != '/') {
            perror("drovel: getcwd");
            return endRun(1);
        }
        InstallPaths paths = {archive, absoluteStaging};
        Download download;
        const Unpacked unpacked = unpackArchive(dialogs, paths, place.allowance, &download);
        if (unpacked.end == UnpackEnd::pastAllowance || unpacked.end == UnpackEnd::placeFilled) {
            // What was written is no distribution: the search goes on.
            if (chdir(cwd.empty() ? "/" : cwd.c_str()) != 0) return endRun(1);
            removeWithNote(dialogs, paths.staging, removingUnpackedMessage, busyMessage);
            noRoomAfterAll(&search, archive.c_str(), download.fed);
            continue;
        }
        if (unpacked.end != UnpackEnd::whole) return tellUnpackEnd(dialogs, paths, unpacked);
        // Without an installation tool the unpacked tree is a copy: the
        // download stays whole.
        if (!installToolPresent()) {
            keepArchive(&download);
            dialogs.noteDown();
            return keepOrDiscard(dialogs, paths, false);
        }
        bool emptied = emptyArchive(paths, &download);
        bool installed = handToInstallTool(dialogs, paths) == ToolRun::succeeded;
        return keepOrDiscard(dialogs, paths, emptied && !installed);
    }
}

}  // namespace

int drovelMain(int argc, char** argv, DialogOpener openDialogs) {
    if (!standardDescriptorsOpen()) exit(1);
    // A parent that ignores SIGCHLD hands that on: system() could then not
    // learn how any command ended.
    signal(SIGCHLD, SIG_DFL);
    // Nor could it learn that tar wrote past the file size limit.
    signal(SIGXFSZ, SIG_DFL);
    useUsersLanguage();
    if (getenv("DROVEL_DEBUG")) Debug = 1;
    if (Debug) traceArguments(argc, argv);
    if (argc < 2) {
        fprintf(stderr, "Usage: %s tar_file\n", argc > 0 && argv[0] ? argv[0] : "drovel");
        exit(1);
    }
    int optionStatus = 0;
    if (answerOption(argv[1], argv[0], &optionStatus)) exit(optionStatus);
    // The start directory serves only to make relative paths absolute.
    const std::string cwd = startDirectory();
    if (cwd.empty() && argv[1][0] != '/') {
        perror("drovel: getcwd");
        exit(1);
    }
    const char* given = argv[1];  // taken before the toolkit sees the arguments
    const std::string archive = absoluteAgainst(cwd, given);

    std::unique_ptr<Dialogs> dialogs = openDialogs(&argc, argv);
    // A second run on the same download says so before its note could lie
    // over the first run's.
    if (heldByAnotherRun(archive)) {
        dialogs->notice(anotherRunUnpackingText(archive), okLabel);
        exit(1);
    }
    dialogs->noteUp(busyMessage);
    Outcome outcome = install(*dialogs, given, archive, cwd);
    // exit() leaves the window and the application object in place; only
    // the way out that kept the distribution under a chosen name takes
    // them down, by returning.
    if (!outcome.goOn) exit(outcome.status);
    return 0;
}
