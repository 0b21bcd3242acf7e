#include "keep.h"

#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "dirops.h"
#include "messages.h"
#include "paths.h"
#include "trust.h"

namespace {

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
// it copies across file systems (seconds for a large distribution), with
// its progress and Cancel, taken down before the next dialog. move gets
// the note's progress (null when it does not copy).
template <typename Move>
int withSavingNote(Dialogs& dialogs, bool copying, const Move& move) {
    if (copying) dialogs.noteUp(savingMessage);
    int result = move(copying ? dialogs.noteProgress() : nullptr);
    if (copying) dialogs.noteDown();
    return result;
}

// "Remove": what stays is said, not hidden.
Outcome removeAndEnd(Dialogs& dialogs, const InstallPaths& paths) {
    if (removeDir(paths.staging.c_str()) == 0) return endRun(0);
    dialogs.notice(notRemovedText(paths.staging), okLabel);
    return endRun(1);
}

// A save that the user cancelled leaves the distribution where it was and
// *askAgain set: the keep question comes again.
Outcome saveIntoDistSource(Dialogs& dialogs, const InstallPaths& paths, bool* askAgain) {
    int result = withSavingNote(dialogs, copies(paths.staging, distSource), [&](NoteProgress* progress) {
        return moveFilesIntoDir(paths.staging.c_str(), distSource, progress);
    });
    *askAgain = result == moveCancelled;
    if (*askAgain) return goOn();
    if (result == 0) {
        removeDir(paths.staging.c_str());  // empty now: if it stays, nothing is left in it
        dialogs.notice(savedText(distSource), okLabel);
        return endRun(0);
    }
    if (result == copiedButSourceLeft) {
        dialogs.notice(copiedButLeftText(distSource, paths.staging), okLabel);
    } else if (result == nothingMoved) {
        dialogs.notice(nothingMovedText(distSource, paths.staging), okLabel);
    } else if (result > 0) {
        dialogs.notice(notAllMovedText(distSource, paths.staging, true), okLabel);
    }
    return endRun(1);
}

bool sameDirectory(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Moves the distribution to the chosen path, which exists (a directory) or
// is made for it; a directory made for it is removed again when nothing
// could be moved there, or the move was cancelled.
int moveToChosen(Dialogs& dialogs, const char* staging, const std::string& chosen, bool make) {
    if (make && mkdir(chosen.c_str(), 0755) != 0) return -2;
    int moved = withSavingNote(dialogs, copies(staging, chosen),
                               [&](NoteProgress* progress) { return moveDir(staging, chosen.c_str(), progress); });
    if (make && (moved == nothingMoved || moved == moveCancelled)) rmdir(chosen.c_str());
    return moved;
}

// The naming loop: goes on with *kept set to the path the distribution now
// has, or with *askAgain set when the user cancelled the save (the keep
// question comes again), or ends the run.
Outcome nameDistribution(Dialogs& dialogs, const InstallPaths& paths, std::string* kept, bool* askAgain) {
    *askAgain = false;
    const std::string initialSelection = paths.staging;
    const char* staging = paths.staging.c_str();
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
        chosen = absoluteAgainst(dirName(initialSelection), chosen);
        if (sameDirectory(staging, chosen.c_str())) {
            *kept = resolved(chosen);
            return goOn();
        }
        if (insideOf(chosen, staging)) {
            dialogs.notice(cannotMakeDirectory, tryAgainLabel);
            continue;
        }
        struct stat st;
        const bool make = stat(chosen.c_str(), &st) != 0;
        if (!make && !S_ISDIR(st.st_mode)) {
            dialogs.notice(alreadySomething, tryAgainLabel);
            continue;
        }
        // What the rule checked is where the distribution goes.
        TrustCheck trust = checkTrust(make ? dirName(chosen) : chosen);
        if (trust.why != Untrusted::none) {
            dialogs.notice(untrustedDirectory, tryAgainLabel);
            continue;
        }
        if (!trust.resolved.empty()) chosen = make ? trust.resolved + "/" + baseName(chosen) : trust.resolved;
        int moved = moveToChosen(dialogs, staging, chosen, make);
        if (moved == moveCancelled) {
            *askAgain = true;
            return goOn();
        }
        if (moved == -2) {
            dialogs.notice(cannotMakeDirectory, tryAgainLabel);
            continue;
        }
        if (moved == nothingMoved) {
            dialogs.notice(nothingMovedText(chosen), tryAgainLabel);
            continue;
        }
        if (moved == copiedButSourceLeft) {
            dialogs.notice(copiedButLeftText(chosen, paths.staging), okLabel);
            return endRun(1);
        }
        if (moved != 0) {
            dialogs.notice(notAllMovedText(chosen, paths.staging, false), okLabel);
            return endRun(1);
        }
        *kept = chosen;
        return goOn();
    }
}

// The keep question until it is answered: closed without a button
// (Escape, the window manager) it is asked again, since the staging
// directory may be the only copy of the distribution left; so is "Remove"
// of the only copy after an installation that did not succeed, unless the
// user confirms it.
int askToKeep(Dialogs& dialogs, const InstallPaths& paths, const std::string& question, bool onlyCopy) {
    for (;;) {
        int answer = dialogs.ask(question, keepLabels, saveIndex);
        if (answer == saveIndex) return answer;
        if (answer != removeIndex) continue;
        const int removeAnyway = 1;
        if (!onlyCopy ||
            dialogs.ask(onlyCopyText(paths.archive, paths.staging), {keepItLabel, removeLabel}) == removeAnyway)
            return answer;
    }
}

// The keep question's text: its named form, and why /usr/dist was not used
// when it exists but fails the trust rule.
std::string keepQuestionFor(const InstallPaths& paths, bool intoDistSource, const TrustCheck& distTrust) {
    if (intoDistSource) return keepQuestion;
    std::string question = namedKeepQuestion(paths.staging);
    if (distTrust.why != Untrusted::none)
        question += "\n" + distSourceRefusedText(distSource, distTrust.why, distTrust.failed);
    return question;
}

}  // namespace

Outcome keepOrDiscard(Dialogs& dialogs, const InstallPaths& paths, bool onlyCopy) {
    // A /usr/dist that others can change counts as one that cannot be written.
    const TrustCheck distTrust = checkTrust(distSource);
    const bool intoDistSource = access(distSource, W_OK) == 0 && distTrust.why == Untrusted::none;
    const std::string question = keepQuestionFor(paths, intoDistSource, distTrust);
    for (;;) {
        if (askToKeep(dialogs, paths, question, onlyCopy) == removeIndex) return removeAndEnd(dialogs, paths);
        if (!exists(paths.staging)) {
            dialogs.notice(stagingGoneText(paths.staging), okLabel);
            return endRun(1);
        }
        bool askAgain = false;
        if (intoDistSource) {
            Outcome saved = saveIntoDistSource(dialogs, paths, &askAgain);
            if (askAgain) continue;
            return saved;
        }
        std::string kept;
        Outcome named = nameDistribution(dialogs, paths, &kept, &askAgain);
        if (askAgain) continue;
        if (!named.goOn) return named;
        dialogs.notice(keptText(kept), okLabel);
        return goOn();
    }
}
