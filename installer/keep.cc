#include "keep.h"

#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "dirops.h"
#include "messages.h"
#include "trust.h"

namespace {

const char* const distSource = "/usr/dist";
const std::vector<std::string> keepLabels = {saveLabel, removeLabel};
const int saveIndex = 0;
const int removeIndex = 1;

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

std::string dirName(const std::string& p) {
    std::string copy = p;
    return dirname(&copy[0]);
}

std::string baseName(const std::string& p) {
    std::string copy = p;
    return basename(&copy[0]);
}

// p with its symbolic links and dot components resolved, as far as p exists;
// "" when not even its parent exists.
std::string resolved(const std::string& p) {
    char buf[PATH_MAX];
    if (realpath(p.c_str(), buf)) return buf;
    if (!realpath(dirName(p).c_str(), buf)) return "";
    std::string parent = buf;
    return (parent == "/" ? "" : parent) + "/" + baseName(p);
}

bool insideOf(const std::string& p, const std::string& dir) {
    std::string inner = resolved(p), outer = resolved(dir);
    return !inner.empty() && !outer.empty() && inner.compare(0, outer.size() + 1, outer + "/") == 0;
}

// Whether moving from one directory to another copies (another file system).
bool copies(const std::string& from, const std::string& to) {
    struct stat a, b;
    return stat(from.c_str(), &a) == 0 && stat(to.c_str(), &b) == 0 && a.st_dev != b.st_dev;
}

// Runs a move, with the note "Saving distribution ... please wait" up while
// it copies across file systems (seconds for a large distribution), taken
// down before the next dialog.
template <typename Move>
int withSavingNote(Dialogs& dialogs, bool copying, const Move& move) {
    if (copying) dialogs.noteUp(savingMessage);
    int result = move();
    if (copying) dialogs.noteDown();
    return result;
}

// "Remove": what stays is said, not hidden.
Outcome removeAndEnd(Dialogs& dialogs, const InstallPaths& paths) {
    if (removeDir(paths.absoluteStaging.c_str()) == 0) return endRun(0);
    dialogs.notice(notRemovedText(paths.absoluteStaging), okLabel);
    return endRun(1);
}

Outcome saveIntoDistSource(Dialogs& dialogs, const InstallPaths& paths) {
    int result = withSavingNote(dialogs, copies(paths.absoluteStaging, distSource),
                                [&] { return moveFilesIntoDir(paths.absoluteStaging.c_str(), distSource); });
    if (result == 0) {
        removeDir(paths.absoluteStaging.c_str());  // empty now: if it stays, nothing is left in it
        dialogs.notice(savedText(distSource), okLabel);
        return endRun(0);
    }
    if (result == copiedButSourceLeft) {
        dialogs.notice(copiedButLeftText(distSource, paths.absoluteStaging), okLabel);
    } else if (result > 0) {
        dialogs.notice(notAllMovedText(distSource, paths.absoluteStaging, true), okLabel);
    }
    return endRun(1);
}

bool sameDirectory(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The naming loop: goes on with *kept set to the path the distribution now
// has, or ends the run.
Outcome nameDistribution(Dialogs& dialogs, const InstallPaths& paths, std::string* kept) {
    const std::string initialSelection = paths.absoluteStaging;
    const char* staging = paths.absoluteStaging.c_str();
    for (;;) {
        std::string chosen;
        if (!dialogs.choosePath(initialSelection, &chosen)) {
            const int confirm = 1;
            if (dialogs.ask(reallyDiscard, {letMeTryAgainLabel, sureLabel}) == confirm)
                return removeAndEnd(dialogs, paths);
            continue;
        }
        if (chosen.empty()) {  // no name at all: not a relative one
            dialogs.notice(cannotMakeDirectory, tryAgainLabel);
            continue;
        }
        if (chosen[0] != '/') chosen = dirName(initialSelection) + "/" + chosen;
        *kept = chosen;
        if (sameDirectory(staging, chosen.c_str())) return goOn();
        if (insideOf(chosen, staging)) {
            dialogs.notice(cannotMakeDirectory, tryAgainLabel);
            continue;
        }
        struct stat st;
        int moved;
        if (stat(chosen.c_str(), &st) != 0) {
            if (changeableByOthers(dirName(chosen))) {
                dialogs.notice(untrustedDirectory, tryAgainLabel);
                continue;
            }
            if (mkdir(chosen.c_str(), 0755) != 0) {
                dialogs.notice(cannotMakeDirectory, tryAgainLabel);
                continue;
            }
            moved = withSavingNote(dialogs, copies(staging, chosen), [&] { return moveDir(staging, chosen.c_str()); });
        } else if (S_ISDIR(st.st_mode)) {
            if (changeableByOthers(chosen)) {
                dialogs.notice(untrustedDirectory, tryAgainLabel);
                continue;
            }
            moved = withSavingNote(dialogs, copies(staging, chosen), [&] { return moveDir(staging, chosen.c_str()); });
        } else {
            dialogs.notice(alreadySomething, tryAgainLabel);
            continue;
        }
        if (moved == copiedButSourceLeft) {
            dialogs.notice(copiedButLeftText(chosen, paths.absoluteStaging), okLabel);
            return endRun(1);
        }
        if (moved != 0) {
            dialogs.notice(notAllMovedText(chosen, paths.absoluteStaging, false), okLabel);
            return endRun(1);
        }
        return goOn();
    }
}

// The keep question until a button answers it: closed without one (Escape,
// the window manager), it is asked again, since the staging directory may be
// the only copy of the distribution left.
int askToKeep(Dialogs& dialogs, const std::string& question) {
    for (;;) {
        int answer = dialogs.ask(question, keepLabels, saveIndex);
        if (answer == saveIndex || answer == removeIndex) return answer;
    }
}

}  // namespace

Outcome keepOrDiscard(Dialogs& dialogs, const InstallPaths& paths) {
    // A /usr/dist that others can change counts as one that cannot be written.
    const bool intoDistSource = access(distSource, W_OK) == 0 && !changeableByOthers(distSource);
    const std::string question = intoDistSource ? keepQuestion : namedKeepQuestion(paths.staging);
    if (askToKeep(dialogs, question) == removeIndex) return removeAndEnd(dialogs, paths);
    if (!exists(paths.absoluteStaging)) {
        dialogs.notice(stagingGoneText(paths.staging), okLabel);
        return endRun(1);
    }
    if (intoDistSource) return saveIntoDistSource(dialogs, paths);
    std::string kept;
    Outcome named = nameDistribution(dialogs, paths, &kept);
    if (!named.goOn) return named;
    dialogs.notice(keptText(kept), okLabel);
    return goOn();
}
