#include "handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "command.h"
#include "dirops.h"
#include "drovel_win.h"

namespace {

const char* const distSource = "/usr/dist";

void notice(DrovelWin& window, const std::string& message, const char* label = "OK") {
    window.clearQueryButtons();
    window.addQueryButton(label, 0);
    window.popupQuery(message.c_str());
}

// Flushes the staging file system so that the unpacked tree survives a crash
// once the archive is emptied.
void makeDurable(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    syncfs(fd);
    close(fd);
}

void unpack(DrovelWin& window, const InstallPaths& paths) {
    std::string line = composeCommand({literal("/sbin/tar"), literal("xf"),
                                       path(paths.absoluteArchive), literal("> /dev/null")});
    int result = runCommand(line);
    if (result < 0) {
        notice(window, "Couldn't run command '" + line + "': error " + std::to_string(result));
        exit(1);
    }
    if (result > 0) {
        notice(window, std::string("Unable to unpack ") + paths.archive +
                           ". Make sure that the file is in the tar(1m) format.\n"
                           "If you are trying to install from a software distribution, use Instarra(1M).");
        exit(1);
    }
}

void emptyArchive(const InstallPaths& paths) {
    makeDurable(paths.absoluteStaging);
    chdir("/tmp");
    int fd = open(paths.absoluteArchive.c_str(), O_WRONLY | O_TRUNC);
    if (fd >= 0) close(fd);
}

void runInstarra(DrovelWin& window, const InstallPaths& paths) {
    window.popdownMsg();
    theApplication->flushPendingEvents();
    int result = runCommand(composeCommand({literal("/usr/sbin/Instarra"), literal("-f"),
                                            path(paths.absoluteStaging), literal("-Vbackground:off"),
                                            literal("-V"), literal("auto_inst_new:on")}));
    if (result < 0) notice(window, "Couldn't run Instarra!");
}

[[noreturn]] void removeAndEnd(const InstallPaths& paths) {
    removeDir(paths.absoluteStaging.c_str());
    exit(0);
}

[[noreturn]] void saveIntoDistSource(DrovelWin& window, const InstallPaths& paths) {
    int result = moveFilesIntoDir(paths.absoluteStaging.c_str(), distSource);
    if (result == 0) {
        removeDir(paths.absoluteStaging.c_str());
        notice(window, std::string("The distribution has been saved in ") + distSource);
        exit(0);
    }
    if (result > 0)
        notice(window, std::string("Not all of the distribution could be moved into ") + distSource +
                           ".\nWhat was not moved is still in " + paths.absoluteStaging + ".");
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
            if (window.popupQuery("You hit CANCEL -- are you sure you don't want to save?") == confirm)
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
                notice(window, "Can't make that directory", "OK, try again");
                continue;
            }
            moved = moveDir(staging, chosen.c_str());
        } else if (S_ISDIR(st.st_mode)) {
            moved = moveDir(staging, chosen.c_str());
        } else {
            notice(window, "There's already something by that name", "OK, try again");
            continue;
        }
        if (moved != 0) {
            notice(window, "Not all of the distribution could be moved to " + chosen +
                               ".\nWhat was not moved is still in " + paths.absoluteStaging + ".");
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
        if (window.popupQuery("Do you want to save this distribution\nfor future installations, or remove it?") != save)
            removeAndEnd(paths);
        saveIntoDistSource(window, paths);
    }
    std::string staging = paths.staging;
    std::string question = "The " + staging + " directory has been created to serve\nas a distribution source.  The " +
                           staging + " directory\nname was automatically generated.  You may save this\n"
                           "directory for future installations, or remove it.\nIf you choose to save it, you may give it a more\n"
                           "descriptive name.";
    if (window.popupQuery(question.c_str()) != save) removeAndEnd(paths);
    std::string chosen = nameDistribution(window, paths);
    notice(window, "The directory has been saved.\nTo install from this source again,\ndrag the \"" + chosen +
                       "\" directory into\nthe Instarra drop pocket.");
    return 0;
}
