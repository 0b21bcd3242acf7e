#include "installer/files/room_hold.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

const char lockName[] = ".drovel-room";
const char holdPrefix[] = ".drovel-hold-";
const int lockWaitMs = 5000;
const size_t holdTextSize = 42;  // two 20-digit numbers, a space, a newline

// This run's hold: at most one at a time.
struct Hold {
    std::string dir;
    std::string name;
    int fd = -1;
} current;

void pauseMs(long ms) {
    struct timespec t = {0, ms * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

bool readAll(int fd, std::string* text) {
    char buf[4096];
    ssize_t n;
    off_t at = 0;
    text->clear();
    while ((n = pread(fd, buf, sizeof buf, at)) > 0) {
        text->append(buf, static_cast<size_t>(n));
        at += n;
    }
    return n == 0;
}

bool writeAll(int fd, const std::string& text) {
    return pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

bool isHoldName(const std::string& name) {
    return name.size() == sizeof holdPrefix - 1 + 6 && name.compare(0, sizeof holdPrefix - 1, holdPrefix) == 0 &&
           name.find('/') == std::string::npos;
}

// The names the lock file lists, one a line (a line that names no hold
// is dropped).
std::vector<std::string> listedHolds(int fd) {
    std::vector<std::string> names;
    std::string text;
    if (!readAll(fd, &text)) return names;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(at, end - at);
        if (isHoldName(name)) names.push_back(name);
        at = end + 1;
    }
    return names;
}

// Opens dir's lock file (made where missing) and locks it. -1 when there
// is none to be had within the wait.
int openLocked(const std::string& dir) {
    const std::string path = dir + "/" + lockName;
    const int tries = 20;
    for (int waited = 0, tried = 0; waited < lockWaitMs && tried < tries; tried++) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat held, named;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            return -1;
        }
        if (held.st_uid == geteuid()) fchmod(fd, 0666);  // any run may lock it
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= lockWaitMs) {
                close(fd);
                return -1;
            }
            const int step = 10;
            pauseMs(step);
            waited += step;
        }
        // The last run may have removed it meanwhile: lock the one named.
        if (fstat(fd, &held) == 0 && held.st_nlink > 0 && stat(path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return fd;
        close(fd);
    }
    return -1;
}

// Writes the list back; an empty list removes the lock file (still locked:
// a run that opened it meanwhile finds it gone and makes a new one).
void writeList(const std::string& dir, int fd, const std::vector<std::string>& holds) {
    if (holds.empty()) {
        if (unlink((dir + "/" + lockName).c_str()) == 0) return;
    }
    std::string text;
    for (const std::string& name : holds) text += name + "\n";
    if (writeAll(fd, text)) {
        if (ftruncate(fd, static_cast<off_t>(text.size())) == 0) fdatasync(fd);
    }
}

// The holds in dir that no list names: left by a run whose lock file went
// (they are found by name in the directory).
void addUnlisted(const std::string& dir, std::vector<std::string>* holds) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (!isHoldName(name)) continue;
        bool listed = false;
        for (const std::string& h : *holds) listed = listed || h == name;
        if (!listed) holds->push_back(name);
    }
    closedir(d);
}

}  // namespace

std::string holdText(const Claim& claim) {
    char text[holdTextSize + 1];
    snprintf(text, sizeof text, "%20" PRIu64 " %20" PRIu64 "\n", claim.bytes, claim.inodes);
    return text;
}

Claim parsedHold(const std::string& text) {
    Claim all = {UINT64_MAX, UINT64_MAX};
    Claim c;
    char* end = nullptr;
    const char* at = text.c_str();
    errno = 0;
    c.bytes = strtoull(at, &end, 10);
    if (end == at || errno != 0) return all;
    at = end;
    c.inodes = strtoull(at, &end, 10);
    if (end == at || errno != 0 || *end != '\n') return all;
    return c;
}

void lockPlace(const std::string& dir, PlaceLock* lock) {
    lock->dir = dir;
    lock->fd = openLocked(dir);
    lock->holds = lock->fd >= 0 ? listedHolds(lock->fd) : std::vector<std::string>();
    addUnlisted(dir, &lock->holds);
}

Claim heldByOthers(PlaceLock* lock) {
    Claim held;
    std::vector<std::string> live;
    for (const std::string& name : lock->holds) {
        if (name == current.name && lock->dir == current.dir) continue;
        const std::string path = lock->dir + "/" + name;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;  // gone: its run ended
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            continue;
        }
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // No run holds it any more.
            unlink(path.c_str());
            close(fd);
            continue;
        }
        std::string text;
        Claim c = readAll(fd, &text) ? parsedHold(text) : Claim{UINT64_MAX, UINT64_MAX};
        close(fd);
        held.bytes = c.bytes > UINT64_MAX - held.bytes ? UINT64_MAX : held.bytes + c.bytes;
        held.inodes = c.inodes > UINT64_MAX - held.inodes ? UINT64_MAX : held.inodes + c.inodes;
        live.push_back(name);
    }
    lock->holds = live;
    return held;
}

bool takeHold(PlaceLock* lock, const Claim& claim) {
    if (current.fd >= 0) {  // an earlier one, given up (the place's lock is this one)
        unlink((current.dir + "/" + current.name).c_str());
        close(current.fd);
        current = Hold();
    }
    std::string path = lock->dir + "/" + holdPrefix + "XXXXXX";
    int fd = mkostemp(&path[0], O_CLOEXEC | O_DSYNC);
    if (fd < 0) return false;
    fchmod(fd, 0644);  // other runs read what it claims
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeAll(fd, holdText(claim))) {
        unlink(path.c_str());
        close(fd);
        return false;
    }
    current.dir = lock->dir;
    current.name = path.substr(lock->dir.size() + 1);
    current.fd = fd;
    lock->holds.push_back(current.name);
    return true;
}

void unlockPlace(PlaceLock* lock) {
    if (lock->fd < 0) return;
    writeList(lock->dir, lock->fd, lock->holds);
    close(lock->fd);  // and with it the lock
    lock->fd = -1;
}

void releaseHold() {
    if (current.fd < 0) return;
    PlaceLock lock;
    lock.dir = current.dir;
    lock.fd = openLocked(current.dir);
    unlink((current.dir + "/" + current.name).c_str());
    close(current.fd);
    if (lock.fd >= 0) {
        std::vector<std::string> others;
        for (const std::string& name : listedHolds(lock.fd))
            if (name != current.name) others.push_back(name);
        lock.holds = others;
        unlockPlace(&lock);
    }
    current = Hold();
}
