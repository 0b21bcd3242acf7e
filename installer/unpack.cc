#include "unpack.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "command.h"
#include "dirops.h"
#include "expanded_size.h"
#include "file_state.h"
#include "messages.h"
#include "tree_walk.h"

namespace {

const mode_t privateMode = 0700;
const unsigned long long filledBelow = 1 << 20;

// True when the file behind fd is still the one the unpack began with, a
// regular file under one name.
bool unchanged(int fd, const struct stat& before) {
    struct stat now;
    return fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_nlink == 1 && sameFileUnchanged(now, before);
}

void release(Download* download) {
    if (download->fd >= 0) close(download->fd);  // and with it the lock
    download->fd = -1;
}

// An unpack that did not succeed: an empty staging directory is removed, a
// partial tree stays and the notice says where.
Outcome refuse(Dialogs& dialogs, const InstallPaths& paths, const std::string& message, Download* download) {
    release(download);
    if (rmdir(paths.staging.c_str()) == 0 || errno == ENOENT) {
        dialogs.notice(message, okLabel);
    } else {
        dialogs.notice(message + unpackLeftText(paths.staging), okLabel);
    }
    return endRun(1);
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

// True when what the user may still write at the place is less than
// filledBelow: the place ran out of room.
bool placeFilled(const std::string& staging) {
    struct statfs fs;
    return statfs(staging.c_str(), &fs) == 0 &&
           static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_bsize) < filledBelow;
}

// Runs the unpack command with the feeder's stream as its standard input.
int runWithStream(const std::string& line, int stream) {
    int saved = dup(0);
    dup2(stream, 0);
    int result = runCommand(line);
    if (saved >= 0) {
        dup2(saved, 0);
        close(saved);
    } else {
        close(0);
    }
    return result;
}

}  // namespace

Outcome unpackArchive(Dialogs& dialogs, const InstallPaths& paths, const Allowance& allowance, Download* download) {
    // Asked for first: the note may make room for its bar on the screen.
    NoteProgress* progress = dialogs.noteProgress();
    // A FIFO would keep the unpack waiting for a writer, a device or directory
    // is no archive: only a regular file is unpacked.
    download->fd = openDownload(paths.archive);
    struct stat archive;
    if (download->fd < 0 || fstat(download->fd, &archive) != 0 || !S_ISREG(archive.st_mode))
        return refuse(dialogs, paths, unpackFailedText(paths.archive), download);
    if (flock(download->fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // Another run holds the download: wait for it, then leave it to that
        // run (it emptied it, or it left it as the safe copy).
        while (flock(download->fd, LOCK_EX) != 0 && errno == EINTR) {}
        release(download);
        rmdir(paths.staging.c_str());  // still empty
        dialogs.notice(handledElsewhereText(paths.archive), okLabel);
        return endRun(1);
    }
    fstat(download->fd, &download->atStart);
    Format format = formatOfDownload(download->fd);
    if (isRefusedFormat(format)) return refuse(dialogs, paths, unpackFailedText(paths.archive), download);

    struct stat staging;
    bool haveMode = stat(paths.staging.c_str(), &staging) == 0;
    chmod(paths.staging.c_str(), privateMode);
    std::string line = unpackCommand(geteuid() == 0);
    Feeder feeder;
    int result = -1;
    if (startFeeder(download->fd, format, allowance, progress, &feeder)) result = runWithStream(line, feeder.stream);
    download->fed = finishFeeder(&feeder);
    if (download->fed.end == FeedEnd::cancelled) {
        // The user stopped it: what tar wrote is no distribution, and the
        // run ends without a further word.
        release(download);
        chdir("/tmp");
        removeDir(paths.staging.c_str());
        return endRun(1);
    }
    const bool whole = result == 0 && download->fed.end == FeedEnd::fed;
    // Whatever the unpack's outcome, no special file stays (none should have
    // come: the feeder hands tar none).
    removeSpecialFiles(paths.staging);
    if (whole) {
        // From the emptying on the unpacked tree is the only copy: it must be on disk.
        download->durable = flushFileSystem(paths.staging.c_str());
    }
    if (haveMode) chmod(paths.staging.c_str(), staging.st_mode & 07777);
    if (result > 0 && download->fed.end == FeedEnd::fed && placeFilled(paths.staging))
        download->fed.end = FeedEnd::refused;  // filled meanwhile: as for an unpack past its allowance
    if (download->fed.end == FeedEnd::refused) {
        release(download);  // not the distribution: the search goes on
        return goOn();
    }
    if (result < 0) return refuse(dialogs, paths, commandNotStartedText(line, result), download);
    if (!whole) return refuse(dialogs, paths, unpackFailedText(paths.archive), download);
    return goOn();
}

bool emptyArchive(const InstallPaths& paths, Download* download) {
    chdir("/tmp");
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
    chdir("/tmp");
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
        refusal = unpackFailedText(archive);
    } else if (regular && st.st_size == 0) {
        refusal = emptyDownloadText(archive);
    } else if (format == Format::unknown) {
        refusal = notAnArchiveText(archive);
    } else if (isRefusedFormat(format)) {
        refusal = unpackFailedText(archive);
    }
    close(fd);
    if (refusal.empty()) return goOn();
    dialogs.notice(refusal, okLabel);
    return endRun(1);
}
