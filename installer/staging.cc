#include "staging.h"

#include <libgen.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "debug.h"
#include "messages.h"

namespace {
const double roomFactor = 1.3;
const char* const firstCandidate = "/usr/dist";

unsigned __int128 freeSpace(uint64_t bfree, uint64_t bsize) {
    return static_cast<unsigned __int128>(bfree) * bsize;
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
            trace("comparing " + std::to_string(archive.st_size) + " against " +
                  freeSpaceText(bfree, bsize) + " = " + std::to_string(bfree) + " * " +
                  std::to_string(bsize));
            if (!hasRoom(archive.st_size, bfree, bsize)) {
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
