#include "installer/keep.h"

#include <ftw.h>
#include <libgen.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "installer/base/debug.h"
#include "installer/files/dirops.h"
#include "installer/files/room_hold.h"
#include "installer/files/trust.h"
#include "installer/files/watched_copy.h"
#include "installer/install_tool.h"
#include "installer/messages.h"
#include "installer/paths.h"
#include "installer/removal.h"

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
MoveResult withSavingNote(Dialogs& dialogs, bool copying, const Move& move) {
    if (copying) dialogs.noteUp(savingMessage);
    MoveResult result = move(copying ? dialogs.noteProgress() : nullptr);
    if (copying) dialogs.noteDown();
    return result;
}

// What a keep step leads to: the run ends with a status, the distribution
// was kept at a path, or the keep question comes again (in its named form
// when /usr/dist could not take it).
struct KeepStep {
    enum class Kind { ended, kept, askAgain, askNamed } kind;
    int status = 0;
    std::string kept;
};

KeepStep endWith(int status) { return {KeepStep::Kind::ended, status, ""}; }
KeepStep keptAt(const std::string& path) { return {KeepStep::Kind::kept, 0, path}; }
KeepStep askAgain() { return {KeepStep::Kind::askAgain, 0, ""}; }
KeepStep askNamed() { return {KeepStep::Kind::askNamed, 0, ""}; }

// Removes the distribution; what stays is said, not hidden.
KeepStep removeDistribution(Dialogs& dialogs, const InstallPaths& paths) {
    if (removeWithNote(dialogs, paths.staging, removingMessage) == 0) return endWith(0);
    dialogs.notice(notRemovedText(paths.staging), okLabel);
    return endWith(1);
}

// The only-copy question, where the distribution is the only copy: true
// when the user removes it anyway.
bool removeOnlyCopy(Dialogs& dialogs, const InstallPaths& paths, bool onlyCopy) {
    const int removeAnyway = 1;
    return !onlyCopy ||
           dialogs.ask(onlyCopyText(paths.archive, paths.staging), {keepItLabel, removeLabel}) == removeAnyway;
}

// what a move left, and why after an empty line.
std::string withWhy(const std::string& what, const MoveResult& r, const std::string& target) {
    return what + "\n\n" + moveCauseText(r.cause, target, r.name, r.owner != geteuid(), r.needed, r.free);
}

uint64_t entriesCounted = 0;

int countEntry(const char*, const struct stat*, int, FTW*) {
    entriesCounted++;
    return 0;
}

// A copy into /usr/dist holds what it writes there while it runs, as an
// unpack holds its room: under the place's lock, the tree's bytes are
// compared against the free room less what other runs hold, and become
// this run's hold (with an inode for each entry) where they fit. Where
// they do not, nothing is held and refused says so (noRoom, its figures).
bool heldForCopy(const std::string& staging, MoveResult* refused) {
    Claim claim;
    claim.bytes = bytesUnder({staging});
    entriesCounted = 0;
    nftw(staging.c_str(), countEntry, 8, FTW_PHYS);
    claim.inodes = entriesCounted;
    PlaceLock lock;
    lockPlace(distSource, &lock);
    const Claim held = heldByOthers(&lock);
    struct statfs fs;
    unsigned __int128 room = 0;
    if (statfs(distSource, &fs) == 0)
        room = static_cast<unsigned __int128>(fs.f_bavail) * static_cast<uint64_t>(fs.f_bsize);
    const uint64_t free =
        room > held.bytes ? static_cast<uint64_t>(std::min<unsigned __int128>(room - held.bytes, UINT64_MAX)) : 0;
    trace("saving " + std::to_string(claim.bytes) + " bytes into " + distSource + " against " + std::to_string(free) +
          " free there (less the " + std::to_string(held.bytes) + " other runs hold)");
    const bool fits = claim.bytes < free;
    if (fits) takeHold(&lock, claim);
    unlockPlace(&lock);
    if (fits) return true;
    refused->end = MoveEnd::nothingMoved;
    refused->cause = MoveCause::noRoom;
    refused->needed = claim.bytes;
    refused->free = free;
    return false;
}

// A save into /usr/dist. A move that could not place the distribution there
// says why and asks the keep question again, named. A copy holds its room
// there while it runs; a rename takes none.
KeepStep saveIntoDistSource(Dialogs& dialogs, const InstallPaths& paths) {
    const bool copying = copies(paths.staging, distSource);
    MoveResult r;
    if (!copying || heldForCopy(paths.staging, &r)) {
        r = withSavingNote(dialogs, copying, [&](NoteProgress* progress) {
            return moveFilesIntoDir(paths.staging.c_str(), distSource, progress);
        });
        releaseHold();
    }
    switch (r.end) {
    case MoveEnd::cancelled: return askAgain();
    case MoveEnd::moved:
        removeDir(paths.staging.c_str());  // empty now: if it stays, nothing is left in it
        dialogs.notice(savedText(distSource), okLabel);
        return endWith(0);
    case MoveEnd::sourcesLeft: dialogs.notice(copiedButLeftText(distSource, paths.staging), okLabel); return endWith(1);
    case MoveEnd::nothingMoved:
    case MoveEnd::failed: break;
    }
    if (r.cause == MoveCause::notStarted) return endWith(1);  // nothing can run: nothing more to offer
    const std::string what = r.end == MoveEnd::failed ? notAllMovedText(distSource, paths.staging, true)
                                                      : nothingMovedText(distSource, paths.staging);
    dialogs.notice(withWhy(what, r, distSource), okLabel);
    return askNamed();
}

bool sameDirectory(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool onDistSourceFileSystem(const std::string& p) {
    struct stat a, b;
    return stat(p.c_str(), &a) == 0 && stat(distSource, &b) == 0 && a.st_dev == b.st_dev;
}

// Moves the distribution to the chosen path, an existing directory or one
// made for it (made is set); a directory made for it is removed again when
// nothing could be moved there, or the move was cancelled. A copy onto
// /usr/dist's file system holds its room in /usr/dist, as a save there does.
MoveResult moveToChosen(Dialogs& dialogs, const char* staging, const std::string& chosen, bool made) {
    const bool copying = copies(staging, chosen);
    MoveResult moved;
    if (!copying || !onDistSourceFileSystem(chosen) || heldForCopy(staging, &moved)) {
        moved = withSavingNote(dialogs, copying,
                               [&](NoteProgress* progress) { return moveDir(staging, chosen.c_str(), progress); });
        releaseHold();
    }
    if (made && (moved.end == MoveEnd::nothingMoved || moved.end == MoveEnd::cancelled)) rmdir(chosen.c_str());
    return moved;
}

// The chooser cancelled: D9, then, for the only copy, the only-copy
// question. Empty when the user goes back to the chooser.
bool confirmedDiscard(Dialogs& dialogs, const InstallPaths& paths, bool onlyCopy, KeepStep* step) {
    const int confirm = 1;
    if (dialogs.ask(reallyDiscard, {letMeTryAgainLabel, sureLabel}) != confirm) return false;
    *step = removeOnlyCopy(dialogs, paths, onlyCopy) ? removeDistribution(dialogs, paths) : askAgain();
    return true;
}

// The naming loop: the distribution kept at a path, the keep question again
// (the save cancelled, or the only copy kept), or the run's end.
KeepStep nameDistribution(Dialogs& dialogs, const InstallPaths& paths, bool onlyCopy) {
    const std::string initialSelection = paths.staging;
    const char* staging = paths.staging.c_str();
    for (;;) {
        std::string chosen;
        if (!dialogs.choosePath(initialSelection, &chosen)) {
            KeepStep step;
            if (confirmedDiscard(dialogs, paths, onlyCopy, &step)) return step;
            continue;
        }
        if (chosen.empty()) {  // no name at all: not a relative one
            dialogs.notice(cannotMakeDirectory, tryAgainLabel);
            continue;
        }
        chosen = absoluteAgainst(dirName(initialSelection), chosen);
        if (sameDirectory(staging, chosen.c_str())) return keptAt(resolved(chosen));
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
        if (make && mkdir(chosen.c_str(), 0755) != 0) {
            dialogs.notice(cannotMakeDirectory, tryAgainLabel);
            continue;
        }
        if (!madeThereIsOwn(make ? dirName(chosen) : chosen)) {
            if (make) rmdir(chosen.c_str());
            dialogs.notice(notOwnDirectory, tryAgainLabel);
            continue;
        }
        MoveResult moved = moveToChosen(dialogs, staging, chosen, make);
        switch (moved.end) {
        case MoveEnd::moved: return keptAt(chosen);
        case MoveEnd::cancelled: return askAgain();
        case MoveEnd::nothingMoved:
            dialogs.notice(withWhy(nothingMovedText(chosen), moved, chosen), tryAgainLabel);
            continue;
        case MoveEnd::sourcesLeft: dialogs.notice(copiedButLeftText(chosen, paths.staging), okLabel); return endWith(1);
        case MoveEnd::failed:
            dialogs.notice(withWhy(notAllMovedText(chosen, paths.staging, false), moved, chosen), okLabel);
            return endWith(1);
        }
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
        if (answer == removeIndex && removeOnlyCopy(dialogs, paths, onlyCopy)) return answer;
    }
}

// Why a /usr/dist that exists is not used: "" when it is.
std::string distSourceRefusal(const TrustCheck& distTrust, bool writable) {
    if (distTrust.why != Untrusted::none) return distSourceRefusedText(distSource, distTrust.why, distTrust.failed);
    if (writable && !madeThereIsOwn(distSource)) return distSourceNotOwnText(distSource);
    return "";
}

// The keep question's text: its named form, and why /usr/dist was not used
// (refusal) when it exists but cannot take the distribution as the user's.
std::string keepQuestionFor(const InstallPaths& paths, bool intoDistSource, const std::string& refusal) {
    if (intoDistSource) return keepQuestion;
    std::string question = namedKeepQuestion(paths.staging);
    if (!refusal.empty()) question += "\n\n" + refusal;
    return question;
}

}  // namespace

Outcome keepOrDiscard(Dialogs& dialogs, const InstallPaths& paths, bool onlyCopy) {
    // A /usr/dist that others can change, or where what drovel makes would
    // not be the user's, counts as one that cannot be written.
    const TrustCheck distTrust = checkTrust(distSource);
    const bool writable = access(distSource, W_OK) == 0;
    const std::string refusal = distSourceRefusal(distTrust, writable);
    bool intoDistSource = writable && refusal.empty();
    std::string question = keepQuestionFor(paths, intoDistSource, refusal);
    for (;;) {
        KeepStep step;
        if (askToKeep(dialogs, paths, question, onlyCopy) == removeIndex) {
            step = removeDistribution(dialogs, paths);
        } else if (!exists(paths.staging)) {
            dialogs.notice(stagingGoneText(paths.staging), okLabel);
            step = endWith(1);
        } else {
            step = intoDistSource ? saveIntoDistSource(dialogs, paths) : nameDistribution(dialogs, paths, onlyCopy);
        }
        switch (step.kind) {
        case KeepStep::Kind::ended: return endRun(step.status);
        case KeepStep::Kind::kept: dialogs.notice(keptText(step.kept, installToolPresent()), okLabel); return goOn();
        case KeepStep::Kind::askAgain: break;
        case KeepStep::Kind::askNamed:
            intoDistSource = false;
            question = namedKeepQuestion(paths.staging);
            break;
        }
    }
}
