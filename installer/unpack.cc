#include "installer/unpack.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "installer/base/debug.h"
#include "installer/files/command.h"
#include "installer/files/dirops.h"
#include "installer/archive/expanded_size.h"
#include "installer/files/file_state.h"
#include "installer/install_tool.h"
#include "installer/messages.h"
#include "installer/files/room_hold.h"
#include "installer/files/tree_walk.h"

namespace {

// Leaves the staging directory, the run's working directory, before it is
// removed or handed on (where /tmp cannot be entered, the root).
void leaveStaging() {
    if (chdir("/tmp") != 0 && chdir("/") != 0) trace("no working directory to leave the staging directory for");
}

const mode_t privateMode = 0700;

// True when the file behind fd is still the one the unpack began with, a
// regular file under one name.
bool unchanged(int fd, const struct stat& before) {
    struct stat now;
    return fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_nlink == 1 && sameFileUnchanged(now, before);
}

// Lets the download go. The feeder's copy of the descriptor shares the lock,
// and the system may close a copy of an ended process a moment later: the
// lock is undone here, not left to the last close.
void release(Download* download) {
    if (download->fd >= 0) {
        flock(download->fd, LOCK_UN);
        close(download->fd);
    }
    download->fd = -1;
}

// The download opened for the unpack: for reading and writing where that is
// allowed, since NFS grants the exclusive lock (a lock on the server) only
// on a descriptor open for writing; for reading otherwise.
int openDownload(const std::string& archive) {
    int fd = open(archive.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return fd >= 0 ? fd : open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The format of the locked download, by its first bytes.
Format formatOfDownload(int fd) {
    unsigned char head[tarBlock];
    ssize_t n = pread(fd, head, sizeof head, 0);
    return formatOf(head, n > 0 ? static_cast<size_t>(n) : 0);
}

// Whether the place's free blocks or inodes are at or below the lines of the
// allowance: it filled up, by this unpack or by another writer.
bool placeFilled(const std::string& staging, const Allowance& allowance) {
    struct statfs fs;
    if (statfs(staging.c_str(), &fs) != 0) return false;
    const unsigned __int128 avail = static_cast<unsigned __int128>(fs.f_bavail) * static_cast<uint64_t>(fs.f_bsize);
    return avail / allowance.blockSize <= allowance.blocksLine ||
           (fs.f_files != 0 && static_cast<uint64_t>(fs.f_ffree) <= allowance.inodesLine);
}

// Runs the unpack command with the feeder's stream as its standard input;
// tar's error lines are kept in *errors.
int runWithStream(const std::string& line, int stream, int* errors) {
    int saved = dup(0);
    dup2(stream, 0);
    int result = runCommandKeepingErrors(line, errors);
    if (saved >= 0) {
        dup2(saved, 0);
        close(saved);
    } else {
        close(0);
    }
    return result;
}

bool killedBy(int result, int signal) {
    return result > 0 && ((WIFSIGNALED(result) && WTERMSIG(result) == signal) ||
                          (WIFEXITED(result) && WEXITSTATUS(result) == 128 + signal));
}

// Feeds tar from the locked download; the facts of how it ended.
UnpackFacts feedTar(const InstallPaths& paths, Format format, const Allowance& allowance, NoteProgress* progress,
                    Download* download) {
    UnpackFacts facts;
    struct stat staging;
    bool haveMode = stat(paths.staging.c_str(), &staging) == 0;
    chmod(paths.staging.c_str(), privateMode);
    Feeder feeder;
    int errors = -1;
    // What tar writes goes to disk as it writes (the flush below then has
    // little left).
    const int flushDir = open(paths.staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    facts.feederStarted = startFeeder(download->fd, format, allowance, progress, &feeder, flushDir);
    if (flushDir >= 0) close(flushDir);
    if (facts.feederStarted) {
        errno = 0;
        facts.commandResult = runWithStream(unpackCommand(geteuid() == 0), feeder.stream, &errors);
    }
    facts.startErrno = errno;
    download->fed = finishFeeder(&feeder);
    facts.fed = download->fed.end;
    facts.wholeArchive = download->fed.wholeArchive;
    // After a Cancel tar's complaints of the cut stream are no news.
    if (facts.fed == FeedEnd::cancelled) {
        dropErrorLines(errors);
    } else {
        writeErrorLines(errors);
    }
    if (facts.commandResult > 0) facts.placeFilled = placeFilled(paths.staging, allowance);
    // Whatever the unpack's outcome, no special file stays (none should have
    // come: the feeder hands tar none).
    if (facts.fed != FeedEnd::cancelled) removeSpecialFiles(paths.staging);
    // From the emptying on the unpacked tree is the only copy: it must be on
    // disk (flushed while the staging directory can still be opened).
    if (facts.commandResult == 0 && facts.fed == FeedEnd::fed)
        download->durable = flushFileSystem(paths.staging.c_str());
    if (haveMode) chmod(paths.staging.c_str(), staging.st_mode & 07777);
    return facts;
}

}  // namespace

UnpackEnd judgeUnpack(const UnpackFacts& f) {
    if (f.fed == FeedEnd::cancelled) return UnpackEnd::cancelled;
    if (f.fed == FeedEnd::refused) return UnpackEnd::pastAllowance;
    if (!f.feederStarted || f.commandResult < 0)
        return f.startErrno == EAGAIN ? UnpackEnd::noProcesses : UnpackEnd::notStarted;
    if (killedBy(f.commandResult, SIGXFSZ)) return UnpackEnd::fileTooLarge;
    switch (f.fed) {
    case FeedEnd::noMemory: return UnpackEnd::noMemory;
    case FeedEnd::unreadable: return UnpackEnd::unreadable;
    case FeedEnd::cut: return UnpackEnd::cut;
    case FeedEnd::damaged: return UnpackEnd::damaged;
    case FeedEnd::notStarted: return UnpackEnd::feederDied;
    default: break;
    }
    if (f.commandResult == 0) return UnpackEnd::whole;
    if (f.placeFilled) return UnpackEnd::placeFilled;
    // tar gets only headers the feeder made for members it counted: failing on
    // an archive checked to its end is no damage but what tar could not write.
    return f.wholeArchive ? UnpackEnd::notWritten : UnpackEnd::tarStopped;
}

Unpacked unpackArchive(Dialogs& dialogs, const InstallPaths& paths, const Allowance& allowance, Download* download) {
    // However it ends, the room the staging search held for it is free again.
    struct HoldEnd {
        ~HoldEnd() { releaseHold(); }
    } holdEnd;
    Unpacked unpacked;
    // Asked for first: the note may make room for its bar on the screen.
    NoteProgress* progress = dialogs.noteProgress();
    // A FIFO would keep the unpack waiting for a writer, a device or directory
    // is no archive: only a regular file is unpacked.
    download->fd = openDownload(paths.archive);
    struct stat archive;
    if (download->fd < 0 || fstat(download->fd, &archive) != 0 || !S_ISREG(archive.st_mode)) {
        release(download);
        unpacked.end = UnpackEnd::notAnArchive;
        return unpacked;
    }
    if (flock(download->fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // Another run holds the download: wait for it, then leave it to that
        // run (it emptied it, or it left it as the safe copy).
        while (flock(download->fd, LOCK_EX) != 0 && errno == EINTR) {}
        release(download);
        rmdir(paths.staging.c_str());  // still empty
        dialogs.notice(handledElsewhereText(paths.archive), okLabel);
        unpacked.end = UnpackEnd::heldElsewhere;
        return unpacked;
    }
    fstat(download->fd, &download->atStart);
    Format format = formatOfDownload(download->fd);
    if (isRefusedFormat(format)) {
        release(download);
        unpacked.end = UnpackEnd::notAnArchive;
        return unpacked;
    }
    UnpackFacts facts = feedTar(paths, format, allowance, progress, download);
    unpacked.commandResult = facts.commandResult;
    unpacked.end = judgeUnpack(facts);
    unpacked.readError = download->fed.readError;
    if (unpacked.end == UnpackEnd::whole) return unpacked;
    release(download);
    if (unpacked.end == UnpackEnd::cancelled) {
        // The user stopped it: what tar wrote is no distribution.
        leaveStaging();
        removeDir(paths.staging.c_str());
    }
    return unpacked;
}

namespace {
// The notice's text for an unpack that ended as unpacked says.
std::string unpackEndText(const InstallPaths& paths, const Unpacked& unpacked) {
    const std::string& archive = paths.archive;
    switch (unpacked.end) {
    case UnpackEnd::notStarted: return commandNotStartedText(unpackCommand(geteuid() == 0), unpacked.commandResult);
    case UnpackEnd::cut: return unpackFailedText(archive, installToolPresent()) + endsEarlyText(archive);
    case UnpackEnd::fileTooLarge: return systemLimitText(archive, SystemLimit::fileSize);
    case UnpackEnd::noProcesses: return systemLimitText(archive, SystemLimit::processes);
    case UnpackEnd::noMemory: return systemLimitText(archive, SystemLimit::memory);
    case UnpackEnd::feederDied: return systemLimitText(archive, SystemLimit::feederDied);
    case UnpackEnd::notWritten: return notWrittenText(archive, true);
    case UnpackEnd::tarStopped: return notWrittenText(archive, false);
    case UnpackEnd::unreadable: return unreadableText(archive, strerror(unpacked.readError));
    default: return unpackFailedText(archive, installToolPresent());
    }
}
}  // namespace

Outcome tellUnpackEnd(Dialogs& dialogs, const InstallPaths& paths, const Unpacked& unpacked) {
    if (unpacked.end == UnpackEnd::cancelled || unpacked.end == UnpackEnd::heldElsewhere) return endRun(1);
    std::string text = unpackEndText(paths, unpacked);
    if (rmdir(paths.staging.c_str()) != 0 && errno != ENOENT) text += unpackLeftText(paths.staging);
    dialogs.notice(text, okLabel);
    return endRun(1);
}

bool heldByAnotherRun(const std::string& archive) {
    int fd = openDownload(archive);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // and with it the lock, when it was had: the unpack takes it again
    return held;
}

bool emptyArchive(const InstallPaths& paths, Download* download) {
    leaveStaging();
    bool emptied = false;
    // Without the flush the download stays the safe copy.
    if (download->durable && unchanged(download->fd, download->atStart)) {
        int fd = open(paths.archive.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            emptied = unchanged(fd, download->atStart) && ftruncate(fd, 0) == 0;
            close(fd);
        }
    }
    release(download);
    return emptied;
}

void keepArchive(Download* download) {
    leaveStaging();
    release(download);
}

Outcome checkDownload(Dialogs& dialogs, const std::string& archive) {
    int fd = open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return goOn();  // the staging search tells why
    struct stat st;
    std::string refusal;
    const bool examined = fstat(fd, &st) == 0;
    const bool regular = examined && S_ISREG(st.st_mode);
    const Format format = regular ? formatOfDownload(fd) : Format::unknown;
    if (!examined) {
        refusal = unpackFailedText(archive, installToolPresent());
    } else if (regular && st.st_size == 0) {
        refusal = emptyDownloadText(archive);
    } else if (format == Format::unknown) {
        refusal = notAnArchiveText(archive);
    } else if (isRefusedFormat(format)) {
        refusal = unpackFailedText(archive, installToolPresent());
    }
    close(fd);
    if (refusal.empty()) return goOn();
    dialogs.notice(refusal, okLabel);
    return endRun(1);
}
