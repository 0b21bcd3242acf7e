#include "handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "command.h"
#include "dirops.h"
#include "drovel_win.h"
#include "messages.h"

namespace {

const char* const distSource = "/usr/dist";

void notice(DrovelWin& window, const std::string& message, const char* label = "OK") {
    window.clearQueryButtons();
    window.addQueryButton(label, 0);
    window.popupQuery(message.c_str());
}

// Flushes the staging file system so that the unpacked tree survives a crash
// once the archive is emptied. Returns false when that cannot be made sure.
bool makeDurable(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    bool synced = syncfs(fd) == 0;
    close(fd);
    return synced;
}

void unpack(DrovelWin& window, const InstallPaths& paths) {
    // A FIFO would keep tar waiting for a writer, a device or directory is no
    // archive: only a regular file is handed to tar.
    struct stat archive;
    if (stat(paths.absoluteArchive.c_str(), &archive) != 0 || !S_ISREG(archive.st_mode)) {
        notice(window, unpackFailedText(paths.archive));
        exit(1);
    }
    std::string line = unpackCommand(paths.absoluteArchive);
    int result = runCommand(line);
    if (result < 0) {
        notice(window, commandNotStartedText(line, result));
        exit(1);
    }
    if (result > 0) {
        notice(window, unpackFailedText(paths.archive));
        exit(1);
    }
}

void emptyArchive(const InstallPaths& paths) {
    bool durable = makeDurable(paths.absoluteStaging);
    chdir("/tmp");
    if (!durable) return;  // the download stays the safe copy
    int fd = open(paths.absoluteArchive.c_str(), O_WRONLY | O_TRUNC);
    if (fd >= 0) close(fd);
}

void runInstarra(DrovelWin& window, const InstallPaths& paths) {
    window.popdownMsg();
    theApplication->flushPendingEvents();
    if (runCommand(installToolCommand(paths.absoluteStaging)) < 0) notice(window, installToolNotStarted);
}

[[noreturn]] void removeAndEnd(const InstallPaths& paths) {
    removeDir(paths.absoluteStaging.c_str());
    exit(0);
}

[[noreturn]] void saveIntoDistSource(DrovelWin& window, const InstallPaths& paths) {
    int result = moveFilesIntoDir(paths.absoluteStaging.c_str(), distSource);
    if (result == 0) {
        removeDir(paths.absoluteStaging.c_str());
        notice(window, savedText(distSource));
        exit(0);
    }
    if (result > 0)
        notice(window, notAllMovedText(distSource, paths.absoluteStaging, true));
    exit(1);
}

bool sameDirectory(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Returns the path the distribution was kept under, or ends the process.
std::string nameDistribution(DrovelWin& window, const InstallPaths& paths) {
    const std::string initialSelection = paths.absoluteStaging;
    const char* staging = paths.absoluteStaging.c_str();
    for (;;) {
        char* chosenCopy = window.popupFileSelection(initialSelection.c_str());
        if (!chosenCopy) {
            window.clearQueryButtons();
            window.addQueryButton("No, let me try again", 0);
            int confirm = window.addQueryButton("Yes, I'm sure", 0);
            if (window.popupQuery(reallyDiscard) == confirm)
                removeAndEnd(paths);
            continue;
        }
        std::string chosen = chosenCopy;
        free(chosenCopy);
        if (sameDirectory(staging, chosen.c_str())) return chosen;
        struct stat st;
        int moved;
        if (stat(chosen.c_str(), &st) != 0) {
            if (mkdir(chosen.c_str(), 0755) != 0) {
                notice(window, cannotMakeDirectory, "OK, try again");
                continue;
            }
            moved = moveDir(staging, chosen.c_str());
        } else if (S_ISDIR(st.st_mode)) {
            moved = moveDir(staging, chosen.c_str());
        } else {
            notice(window, alreadySomething, "OK, try again");
            continue;
        }
        if (moved != 0) {
            notice(window, notAllMovedText(chosen, paths.absoluteStaging, false));
            exit(1);
        }
        return chosen;
    }
}

}  // namespace

int installDistribution(DrovelWin& window, const InstallPaths& paths) {
    unpack(window, paths);
    emptyArchive(paths);
    runInstarra(window, paths);

    window.clearQueryButtons();
    int save = window.addQueryButton("Save", 1);
    window.addQueryButton("Remove", 0);
    if (access(distSource, W_OK) == 0) {
        if (window.popupQuery(keepQuestion) != save)
            removeAndEnd(paths);
        saveIntoDistSource(window, paths);
    }
    if (window.popupQuery(namedKeepQuestion(paths.staging).c_str()) != save) removeAndEnd(paths);
    std::string chosen = nameDistribution(window, paths);
    notice(window, keptText(chosen));
    return 0;
}
