#include "staging.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "debug.h"
#include "expanded_size.h"
#include "file_state.h"
#include "messages.h"

namespace {
const double roomFactor = 1.3;
const char* const firstCandidate = "/usr/dist";

unsigned __int128 freeSpace(uint64_t bfree, uint64_t bsize) {
    return static_cast<unsigned __int128>(bfree) * bsize;
}

int64_t clamped(uint64_t size) { return size > INT64_MAX ? INT64_MAX : static_cast<int64_t>(size); }

// What was learnt of the archive's expanded size, kept between attempts for
// as long as the archive is the same file, unchanged.
struct KnownExpansion {
    bool valid = false;
    struct stat archive = {};  // the archive it was learnt of
    Expansion expansion;
};

// The size that the room test takes for the archive against this free
// space: the file size of a plain tar archive, the expanded size of a
// compressed one (learnt only as far as the answer needs).
uint64_t roomTestSize(const char* archivePath, const struct stat& archive, uint64_t bfree, uint64_t bsize,
                      KnownExpansion* known) {
    auto enough = [&](uint64_t n) { return !hasRoom(clamped(n), bfree, bsize); };
    if (known->valid && sameFileUnchanged(known->archive, archive) &&
        (known->expansion.complete || enough(known->expansion.size)))
        return known->expansion.size;  // only a compressed archive's is kept
    int fd = open(archivePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return archive.st_size;  // the unpack will tell
    struct stat st;
    Expansion e;
    if (fstat(fd, &st) == 0 && st.st_dev == archive.st_dev && st.st_ino == archive.st_ino)
        e = expandedSize(fd, enough);
    close(fd);
    if (e.compression == Compression::none) return archive.st_size;
    *known = {true, archive, e};
    trace(std::string(archivePath) + " is " + compressionName(e.compression) + "-compressed: " +
          std::to_string(e.fileSize) + " bytes holding " + (e.complete ? "" : "at least ") +
          std::to_string(e.size) + (e.damaged ? " before it is damaged" : ""));
    return e.size;
}
}  // namespace

bool hasRoom(int64_t archiveSize, uint64_t bfree, uint64_t bsize) {
    double need = static_cast<double>(archiveSize) * roomFactor;
    return static_cast<double>(freeSpace(bfree, bsize)) > need;
}

std::string freeSpaceText(uint64_t bfree, uint64_t bsize) {
    unsigned __int128 f = freeSpace(bfree, bsize);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(f % 10)));
        f /= 10;
    } while (f != 0);
    return digits;
}

char* chdirToInstallDir(const char* dir) {
    static std::string stagingPath;
    stagingPath = std::string(dir) + "/distXXXXXX";
    if (!mkdtemp(&stagingPath[0])) return nullptr;
    mode_t mask = umask(0);
    umask(mask);
    chmod(stagingPath.c_str(), 0755 & ~mask);
    if (chdir(stagingPath.c_str()) != 0) return nullptr;
    return &stagingPath[0];
}

Outcome findStagingDir(Dialogs& dialogs, const char* archivePath, char** staging) {
    std::string copy = archivePath;
    std::string fallback = dirname(&copy[0]);
    bool fallbackPending = true;
    std::string candidate = firstCandidate;
    KnownExpansion known;
    for (;;) {
        struct stat archive;
        if (stat(archivePath, &archive) != 0) {
            perror(archivePath);
            return endRun(1);
        }
        struct statfs fs;
        bool haveStats = statfs(candidate.c_str(), &fs) == 0;
        std::string failure;
        if (!haveStats) {
            failure = candidateFailureText(CandidateMissing, candidate);
        } else {
            uint64_t bfree = fs.f_bfree, bsize = static_cast<uint64_t>(fs.f_bsize);
            uint64_t size = roomTestSize(archivePath, archive, bfree, bsize, &known);
            trace("comparing " + std::to_string(size) + " against " + freeSpaceText(bfree, bsize) + " = " +
                  std::to_string(bfree) + " * " + std::to_string(bsize));
            if (!hasRoom(clamped(size), bfree, bsize)) {
                failure = candidateFailureText(CandidateNoRoom, candidate);
            } else if ((*staging = chdirToInstallDir(candidate.c_str()))) {
                return goOn();
            } else {
                failure = candidateFailureText(CandidateNotWritable, candidate);
            }
        }
        if (fallbackPending) {
            trace("First tmpdir " + candidate + " didn't work (" + failure + ") -- trying " + fallback);
            candidate = fallback;
            fallbackPending = false;
            continue;
        }
        const int chooseAnother = 1;
        if (dialogs.ask(failure, {cancelLabel, chooseAnotherLabel}) != chooseAnother)
            return endRun(1);
        std::string chosen;
        if (!dialogs.choosePath(candidate, &chosen)) return endRun(0);
        candidate = chosen;
    }
}
