#include "installer/staging.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "installer/base/debug.h"
#include "installer/archive/expanded_size.h"
#include "installer/files/file_state.h"
#include "installer/messages.h"
#include "installer/paths.h"
#include "installer/files/room_hold.h"
#include "installer/files/trust.h"

namespace {
const double roomFactor = 1.3;

unsigned __int128 freeSpace(uint64_t bfree, uint64_t bsize) { return static_cast<unsigned __int128>(bfree) * bsize; }

int64_t clamped(uint64_t size) { return size > INT64_MAX ? INT64_MAX : static_cast<int64_t>(size); }

uint64_t clampedUnits(unsigned __int128 n) { return n > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(n); }

// Whether what an unpack found the archive to hold still holds: the
// archive is the one it was found in, unchanged.
bool stillLearnt(const StagingSearch& search, const struct stat& archive) {
    return search.learnt && sameFileUnchanged(search.learntOf, archive);
}

// The size that the room test takes for the archive: what an unpack found
// it to hold, or else what can be read of it without decompressing.
Expansion roomTestSize(const char* archivePath, const struct stat& archive, const StagingSearch& search) {
    Expansion e;
    e.size = archive.st_size;
    if (stillLearnt(search, archive)) {
        e.size = search.holds.bytes;
        return e;
    }
    int fd = open(archivePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return e;  // the unpack will tell
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_dev == archive.st_dev && st.st_ino == archive.st_ino) e = expandedSize(fd);
    close(fd);
    return e;
}

// Whether the members found in the archive fit the place's free room and
// inodes with the same margin as its size (a file system that counts no
// inodes has no limit of them). At exactly the margin either answer is
// safe: the unpack's allowance (free / 1.3) still bounds what it writes.
bool roomForMembers(const StagingSearch& search, const struct stat& archive, const struct statfs& fs) {
    if (!stillLearnt(search, archive)) return true;
    double need = static_cast<double>(search.holds.blocks) * static_cast<double>(search.holdsUnit);
    bool blocks = static_cast<double>(freeSpace(fs.f_bfree, static_cast<uint64_t>(fs.f_bsize))) > roomFactor * need;
    bool inodes =
        fs.f_files == 0 || static_cast<double>(fs.f_ffree) > roomFactor * static_cast<double>(search.holds.entries);
    return blocks && inodes;
}

// The place's room less what other runs hold of it.
struct statfs lessHeld(struct statfs fs, const Claim& held) {
    const uint64_t bsize = fs.f_bsize > 0 ? static_cast<uint64_t>(fs.f_bsize) : 1;
    const uint64_t blocks = held.bytes / bsize + (held.bytes % bsize != 0);
    fs.f_bfree = fs.f_bfree > blocks ? fs.f_bfree - blocks : 0;
    fs.f_bavail = fs.f_bavail > blocks ? fs.f_bavail - blocks : 0;
    if (fs.f_files != 0) fs.f_ffree = fs.f_ffree > held.inodes ? fs.f_ffree - held.inodes : 0;
    return fs;
}

// What a run holds of the place it unpacks into: what the room test
// counted on it writing (1.3 times the size, or what the archive was found
// to hold), within its allowance; inodes likewise (at most one for each
// header block of the size).
Claim claimFor(const Allowance& a, const Expansion& e, const StagingSearch& search, const struct stat& archive) {
    double bytes = static_cast<double>(e.size) + tarBlock;
    double inodes = static_cast<double>(e.size) / tarBlock + 1;
    if (stillLearnt(search, archive)) {
        bytes = std::max(bytes, static_cast<double>(search.holds.blocks) * static_cast<double>(search.holdsUnit));
        inodes = static_cast<double>(search.holds.entries);
    }
    const double blocks = static_cast<double>(a.blocks) * static_cast<double>(a.blockSize);
    Claim c;
    c.bytes = static_cast<uint64_t>(std::min(bytes * roomFactor, blocks));
    c.inodes = static_cast<uint64_t>(std::min(inodes * roomFactor, static_cast<double>(a.inodes)));
    return c;
}

// What a small file takes in dir, learnt from one written there and
// removed at once (0 where none can be written or it takes nothing).
uint64_t probeAllocation(const std::string& dir) {
    std::string path = dir + "/.drovel-probe-XXXXXX";
    int fd = mkostemp(&path[0], O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    const bool learnt = write(fd, "", 1) == 1 && fsync(fd) == 0 && fstat(fd, &st) == 0;
    unlink(path.c_str());
    close(fd);
    return learnt && st.st_blocks > 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
}
}  // namespace

uint64_t allocationUnit(uint64_t probed, uint64_t fsBlock) {
    const uint64_t fallback = 4096, largest = 1 << 20, largestFsBlock = 1 << 16;
    if (probed >= 512 && probed <= largest) return probed;
    return fsBlock >= 512 && fsBlock <= largestFsBlock ? fsBlock : fallback;
}

Allowance allowanceFor(const Expansion& e, const struct statfs& fs, uint64_t unit) {
    Allowance a;
    double bytes = static_cast<double>(e.size) * roomFactor;
    if (e.kind != SizeKind::likely) a.bytes = bytes >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(bytes);
    a.blockSize = unit;
    const uint64_t bsize = static_cast<uint64_t>(fs.f_bsize);
    const unsigned __int128 freeUnits = freeSpace(fs.f_bfree, bsize) / unit;
    const unsigned __int128 availUnits = freeSpace(fs.f_bavail, bsize) / unit;
    a.blocks = static_cast<uint64_t>(static_cast<double>(freeUnits) / roomFactor);
    a.inodes = fs.f_files == 0 ? UINT64_MAX : static_cast<uint64_t>(static_cast<double>(fs.f_ffree) / roomFactor);
    a.blocksLine = availUnits > a.blocks ? clampedUnits(availUnits - a.blocks) : 0;
    a.inodesLine = fs.f_files != 0 && fs.f_ffree > a.inodes ? fs.f_ffree - a.inodes : 0;
    return a;
}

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

namespace {
std::string stagingPath;  // the last one chdirToInstallDir made
}  // namespace

char* chdirToInstallDir(const char* dir) {
    stagingPath = std::string(dir) + "/distXXXXXX";
    if (!mkdtemp(&stagingPath[0])) return nullptr;
    struct stat made;
    if (stat(stagingPath.c_str(), &made) != 0 || made.st_uid != geteuid()) {
        rmdir(stagingPath.c_str());  // the server made it another user's
        return nullptr;
    }
    mode_t mask = umask(0);
    umask(mask);
    chmod(stagingPath.c_str(), 0755 & ~mask);
    if (chdir(stagingPath.c_str()) != 0) return nullptr;
    return &stagingPath[0];
}

Outcome findStagingDir(Dialogs& dialogs, const char* archivePath, StagingSearch* search, StagingPlace* place) {
    std::string copy = archivePath;
    std::string fallback = dirname(&copy[0]);
    for (;;) {
        struct stat archive;
        if (stat(archivePath, &archive) != 0) {
            perror(search->given.empty() ? archivePath : search->given.c_str());
            return endRun(1);
        }
        // What the rule checked is what is used and shown from here on.
        TrustCheck trust = checkTrust(search->candidate);
        if (trust.why == Untrusted::none && !trust.resolved.empty()) search->candidate = trust.resolved;
        const std::string& candidate = search->candidate;
        std::string failure;
        struct statfs fs;
        if (search->tooLittleRoom) {
            search->tooLittleRoom = false;
            failure = candidateFailureText(CandidateFailure::noRoom, candidate);
        } else if (statfs(candidate.c_str(), &fs) != 0) {
            failure = candidateFailureText(CandidateFailure::missing, candidate);
        } else if (trust.why != Untrusted::none) {
            failure = candidateFailureText(CandidateFailure::untrusted, candidate);
        } else {
            // The room test and the hold it gives happen under the place's lock.
            PlaceLock lock;
            lockPlace(candidate, &lock);
            if (lock.fd < 0) trace("no lock of " + candidate + " to be had: the holds found there count");
            const size_t named = lock.holds.size();
            const Claim held = heldByOthers(&lock);
            if (named != 0)
                trace(std::to_string(named) + " holds named in " + candidate + ", " +
                      std::to_string(lock.holds.size()) + " of them live");
            if (statfs(candidate.c_str(), &fs) == 0) fs = lessHeld(fs, held);
            uint64_t bfree = fs.f_bfree, bsize = static_cast<uint64_t>(fs.f_bsize);
            Expansion expansion = roomTestSize(archivePath, archive, *search);
            uint64_t size = expansion.size;
            if (held.bytes != 0 || held.inodes != 0)
                trace("other runs hold " + std::to_string(held.bytes) + " bytes and " + std::to_string(held.inodes) +
                      " inodes there");
            trace("comparing " + std::to_string(size) + " against " + freeSpaceText(bfree, bsize) + " = " +
                  std::to_string(bfree) + " * " + std::to_string(bsize));
            if (!hasRoom(clamped(size), bfree, bsize) || !roomForMembers(*search, archive, fs)) {
                failure = candidateFailureText(CandidateFailure::noRoom, candidate);
            } else if ((place->path = chdirToInstallDir(candidate.c_str()))) {
                uint64_t unit = allocationUnit(probeAllocation(candidate), bsize);
                trace("a small file takes " + std::to_string(unit) + " bytes there");
                // Less what the hold and the place's lock file take.
                const Claim own = {2 * unit, 2};
                place->allowance = allowanceFor(expansion, lessHeld(fs, own), unit);
                search->holdsUnit = unit;
                takeHold(&lock, claimFor(place->allowance, expansion, *search, archive));
                unlockPlace(&lock);
                return goOn();
            } else {
                failure = candidateFailureText(CandidateFailure::notWritable, candidate);
            }
            unlockPlace(&lock);
        }
        if (search->fallbackPending) {
            trace("First tmpdir " + candidate + " didn't work (" + failure + ") -- trying " + fallback);
            search->candidate = fallback;
            search->fallbackPending = false;
            continue;
        }
        const int chooseAnother = 1;
        if (dialogs.ask(failure, {cancelLabel, chooseAnotherLabel}) != chooseAnother) return endRun(1);
        std::string chosen;
        if (!dialogs.choosePath(candidate, &chosen)) return endRun(0);
        search->candidate = absoluteAgainst(search->startDir, chosen);
    }
}

void noRoomAfterAll(StagingSearch* search, const char* archivePath, const FeedReport& report) {
    search->tooLittleRoom = true;
    search->learnt = stat(archivePath, &search->learntOf) == 0;
    search->holds = report.total;
    // Counting may have ended early (a damaged rest): at least more than fed.
    if (search->holds.bytes <= report.fed.bytes) search->holds.bytes = report.fed.bytes + 1;
}
