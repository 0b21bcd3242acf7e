#include "installer/files/watched_copy.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "installer/files/command.h"
#include "installer/base/note_progress.h"

namespace {

const int cancelledStatus = 3;  // the watcher's, after a Cancel
const int showEveryMs = 100;
const char whole = 1, notWhole = 0;

uint64_t counted = 0;  // nftw's callback has no context

int countRegular(const char*, const struct stat* st, int type, FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) counted += static_cast<uint64_t>(st->st_size);
    return 0;
}

struct Watch {
    pid_t group = -1;
    std::atomic<bool> over{false};
};

void cancelCopy(void* context) {
    Watch* watch = static_cast<Watch*>(context);
    if (watch->over) return;  // too late
    killpg(watch->group, SIGKILL);
    _exit(cancelledStatus);
}

// The watcher's whole life, in the child: shows the copy's progress until
// the installer writes how the copy ended (or goes away).
[[noreturn]] void watch(NoteProgress* progress, pid_t group, const std::string& dir, uint64_t total, int ended) {
    Watch w;
    w.group = group;
    progress->start(cancelCopy, &w);
    // The copy has only begun: its first measure may already be near the
    // end (a small distribution, a busy machine), yet the bar starts empty
    // and a Cancel there is a Cancel while it copies.
    progress->show(0);
    const double almostWhole = 0.999;  // 1 means the copy succeeded
    for (;;) {
        double f = static_cast<double>(bytesUnder({dir})) / static_cast<double>(total ? total : 1);
        progress->show(f < almostWhole ? f : almostWhole);
        pollfd p = {ended, POLLIN, 0};
        if (poll(&p, 1, showEveryMs) > 0) break;
    }
    char how = notWhole;
    ssize_t got = read(ended, &how, 1);
    w.over = true;
    if (got == 1 && how == whole) progress->show(1);
    progress->finish();
    _exit(0);
}

// Runs line in a process group of its own (a child that runs it as
// runCommand does and ends with its status).
pid_t startGrouped(const std::string& line) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int r = runCommand(line);
        _exit(r < 0 ? 127 : WIFEXITED(r) ? WEXITSTATUS(r) : 128 + WTERMSIG(r));
    }
    if (pid > 0) setpgid(pid, pid);  // so before the watcher can end it
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

}  // namespace

uint64_t bytesUnder(const std::vector<std::string>& paths) {
    counted = 0;
    for (const std::string& p : paths) nftw(p.c_str(), countRegular, 8, FTW_PHYS);
    return counted;
}

int runWatchedCopy(const std::string& line, const std::string& dir, uint64_t total, NoteProgress* progress,
                   bool* cancelled) {
    *cancelled = false;
    if (!progress) return runCommand(line);
    pid_t copy = startGrouped(line);
    if (copy < 0) return -1;
    int ended[2];
    if (pipe2(ended, O_CLOEXEC) != 0) return waitFor(copy);
    pid_t watcher = fork();
    if (watcher == 0) {
        close(ended[1]);
        watch(progress, copy, dir, total, ended[0]);
    }
    close(ended[0]);
    int result = waitFor(copy);
    char how = result == 0 ? whole : notWhole;
    // A watcher that has ended (after a Cancel) reads nothing: no SIGPIPE for that.
    struct sigaction ignore = {}, before;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    if (write(ended[1], &how, 1) < 0) {}  // its end is read below
    sigaction(SIGPIPE, &before, nullptr);
    close(ended[1]);
    if (watcher > 0) {
        int status = waitFor(watcher);
        *cancelled = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == cancelledStatus;
    }
    return result;
}
