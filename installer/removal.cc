#include "installer/removal.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "installer/files/dirops.h"

namespace {

// Waits up to ms for the child; true when it ended.
bool waitedFor(pid_t child, int ms) {
    const struct timespec step = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited < ms; waited += 10) {
        pid_t got = waitpid(child, nullptr, WNOHANG);
        if (got == child) return true;
        if (got < 0 && errno != EINTR) return true;
        nanosleep(&step, nullptr);
    }
    return false;
}

}  // namespace

int removeWithNote(Dialogs& dialogs, const std::string& path, const char* message, const char* noteBefore) {
    pid_t child = fork();
    if (child < 0) return removeDir(path.c_str());
    if (child == 0) {
        removeDir(path.c_str());
        _exit(0);
    }
    if (!waitedFor(child, removalNoteAfterMs)) {
        if (noteBefore) dialogs.noteDown();
        dialogs.noteUp(message);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
        dialogs.noteDown();
        if (noteBefore) dialogs.noteUp(noteBefore);
    }
    // As removeDir tells it: gone is what path names nothing afterwards.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? 1 : 0;
}
