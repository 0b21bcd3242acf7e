#include "installer/files/dirops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "installer/files/command.h"
#include "installer/base/debug.h"
#include "installer/files/tree_walk.h"
#include "installer/files/trust.h"
#include "installer/files/watched_copy.h"

namespace {

// Names in a directory, sorted.
using Names = std::vector<std::string>;

// The names in dir, without "." and ".." (none when it cannot be read).
Names entries(const char* dir) {
    Names names;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    for (const DirEntry& e : entriesAt(fd)) names.push_back(e.name);
    close(fd);
    std::sort(names.begin(), names.end());
    return names;
}

bool holds(const Names& names, const std::string& name) { return std::binary_search(names.begin(), names.end(), name); }

// The wildcards that together match every entry of dir and that each match
// at least one; "/*" alone when dir holds nothing (or cannot be read).
std::vector<std::string> entryWildcards(const char* dir) {
    bool plain = false, dot = false, dotDot = false;
    for (const std::string& n : entries(dir)) {
        if (n[0] != '.')
            plain = true;
        else if (n[1] != '.')
            dot = true;
        else
            dotDot = true;
    }
    std::vector<std::string> globs;
    if (plain || (!dot && !dotDot)) globs.push_back("/*");
    if (dot) globs.push_back("/.[!.]*");
    if (dotDot) globs.push_back("/..?*");
    return globs;
}

int runTraced(const std::string& line) {
    trace(line);
    return runCommand(line);
}

bool sameFileSystem(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev;
}

std::vector<std::string> under(const char* dir, const Names& names) {
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(std::string(dir) + "/" + n);
    return paths;
}

enum class Existing { replace, keep };

// Why entries stayed in source, the first rule that applies: no right to
// write into target; a name target holds (when target keeps its entries,
// or the entry is another user's); too little room for what stayed.
MoveResult withCause(MoveEnd end, const char* source, const char* target, Existing existing) {
    MoveResult r;
    r.end = end;
    if (access(target, W_OK | X_OK) != 0) {
        r.cause = MoveCause::noRight;
        return r;
    }
    for (const std::string& n : entries(source)) {
        struct stat st;
        if (lstat((std::string(target) + "/" + n).c_str(), &st) != 0) continue;
        if (existing == Existing::replace && st.st_uid == geteuid()) continue;
        r.cause = MoveCause::taken;
        r.name = n;
        r.owner = st.st_uid;
        return r;
    }
    struct statfs fs;
    r.needed = bytesUnder(under(source, entries(source)));
    if (statfs(target, &fs) == 0) r.free = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_bsize);
    r.cause = r.needed >= r.free ? MoveCause::noRoom : MoveCause::failed;
    return r;
}

MoveResult ended(MoveEnd end, MoveCause cause = MoveCause::none) {
    MoveResult r;
    r.end = end;
    r.cause = cause;
    return r;
}

MoveResult notStarted(bool movedAny) {
    return ended(movedAny ? MoveEnd::failed : MoveEnd::nothingMoved, MoveCause::notStarted);
}

// The outcome of a move from the command's result: moved when source is
// empty, else nothingMoved or failed, with the cause.
MoveResult judged(int result, const char* source, const char* target, Existing existing, bool movedAny) {
    if (result < 0) return notStarted(movedAny);
    if (entries(source).empty()) return result == 0 ? ended(MoveEnd::moved) : ended(MoveEnd::failed, MoveCause::failed);
    return withCause(movedAny ? MoveEnd::failed : MoveEnd::nothingMoved, source, target, existing);
}

// A directory moves into another directory only with its owner's write
// right (its ".." entry changes). The user's own directories that lack it
// get it for the move, and their modes back afterwards, wherever they are.
struct OpenedForMove {
    std::vector<std::pair<std::string, mode_t>> dirs;  // name, mode

    void open(const std::string& dir, const Names& names) {
        for (const std::string& n : names) {
            struct stat st;
            const std::string p = dir + "/" + n;
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR) &&
                st.st_uid == geteuid() && chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0)
                dirs.push_back({n, st.st_mode & 07777});
        }
    }
    // Each gets its mode back where it is now: still in from, or moved to to.
    void close(const std::string& from, const std::string& to) {
        for (const auto& d : dirs) {
            struct stat st;
            const std::string left = from + "/" + d.first;
            chmod((lstat(left.c_str(), &st) == 0 ? left : to + "/" + d.first).c_str(), d.second);
        }
    }
};

// Renames from/name to to/name, a directory's owner's write right lent for it.
bool renameLending(const std::string& from, const std::string& to, const std::string& name) {
    OpenedForMove opened;
    opened.open(from, {name});
    bool renamed = rename((from + "/" + name).c_str(), (to + "/" + name).c_str()) == 0;
    opened.close(from, to);
    return renamed;
}

bool traced(bool renamed, const std::string& from, const std::string& to) {
    if (renamed) trace("rename of " + from + " to " + to + " succeeded");
    return renamed;
}

// Renames from/name to to/name, where both are directories (a merge into
// /usr/dist) their entries one by one, so that each name holds its old or
// its new content and nothing between; a name that holds another user's
// entry is left as it is. True when all of it is in place; *movedAny is set
// when anything was.
bool placeInto(const std::string& from, const std::string& to, const std::string& name, Existing existing,
               bool* movedAny) {
    const std::string src = from + "/" + name, dst = to + "/" + name;
    struct stat s, d;
    bool placed = false;
    if (lstat(dst.c_str(), &d) != 0) {
        placed = renameLending(from, to, name);
    } else if (existing == Existing::keep || d.st_uid != geteuid() || lstat(src.c_str(), &s) != 0) {
        return false;  // another user's entry is never replaced nor merged into
    } else if (S_ISDIR(d.st_mode) && S_ISDIR(s.st_mode)) {
        if (changeableByOthers(dst)) return false;  // another user's to change: drovel does not write there
        bool all = true;
        for (const std::string& n : entries(src.c_str())) all = placeInto(src, dst, n, existing, movedAny) && all;
        if (all) rmdir(src.c_str());  // its emptied shell: the target has the directory
        return all;
    } else if (!S_ISDIR(d.st_mode) && !S_ISDIR(s.st_mode)) {
        // A directory is never replaced by a file, nor a file by a directory.
        placed = renameLending(from, to, name);
    }
    if (placed) *movedAny = true;
    return traced(placed, src, dst);
}

// Across file systems: the entries are copied into a fresh hidden directory
// on the target's file system, flushed, renamed into place, flushed again,
// and only then removed from the source. A copy or flush that fails touches
// no name of the target.
MoveResult copyThenRemove(const char* source, const char* target, Existing existing, NoteProgress* progress) {
    Names moving = entries(source);
    if (existing == Existing::keep) {
        const Names taken = entries(target);
        std::erase_if(moving, [&](const std::string& n) { return holds(taken, n); });
    }
    if (moving.empty())  // an empty source, or every name taken
        return entries(source).empty() ? ended(MoveEnd::nothingMoved)
                                       : withCause(MoveEnd::nothingMoved, source, target, existing);
    std::string copies = std::string(target) + "/.drovel-copy-XXXXXX";
    if (!mkdtemp(&copies[0])) return withCause(MoveEnd::nothingMoved, source, target, existing);
    const std::vector<std::string> copied = under(source, moving);
    const std::string line = copyPathsCommand(copied, copies);
    trace(line);
    bool cancelled = false;
    int result = runWatchedCopy(line, copies, bytesUnder(copied), progress, &cancelled);
    if (cancelled) {
        removeDir(copies.c_str());
        return ended(MoveEnd::cancelled);
    }
    const bool flushed = result == 0 && flushFileSystem(target);
    if (!flushed) {
        removeDir(copies.c_str());
        if (result < 0) return notStarted(false);
        MoveResult r = withCause(MoveEnd::nothingMoved, source, target, existing);
        if (result == 0) r.cause = MoveCause::notFlushed;
        return r;
    }
    Names placed;  // in moving's order: sorted
    bool movedAny = false;
    for (const std::string& n : moving)
        if (placeInto(copies, target, n, existing, &movedAny)) placed.push_back(n);
    removeDir(copies.c_str());  // what could not be placed
    if (!movedAny) return withCause(MoveEnd::nothingMoved, source, target, existing);
    if (placed.empty()) return withCause(MoveEnd::failed, source, target, existing);
    if (!flushFileSystem(target)) return ended(MoveEnd::failed, MoveCause::notFlushed);
    makeRemovable(source);
    runTraced(removePathsCommand(under(source, placed)));
    // Everything placed was copied whole: what is left of it is a second copy.
    for (const std::string& n : entries(source))
        if (holds(placed, n)) return ended(MoveEnd::sourcesLeft);
    return judged(0, source, target, existing, true);
}

bool isDirectory(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Within one file system: when merging, each directory that the target
// holds under the same name first, entry by entry (as placeInto), then MV
// for the rest.
MoveResult renameEntries(const char* source, const char* target, Existing existing) {
    bool movedAny = false;
    if (existing == Existing::replace) {
        for (const std::string& n : entries(source)) {
            if (!isDirectory(std::string(source) + "/" + n) || !isDirectory(std::string(target) + "/" + n)) continue;
            placeInto(source, target, n, existing, &movedAny);
        }
    }
    const Names before = entries(source);
    if (before.empty() && movedAny) return ended(MoveEnd::moved);  // all merged
    // mv would replace another user's entry of the same name (or fail on it):
    // where the target holds one, each entry is placed as placeInto places
    // it, which leaves such a name.
    const bool othersHold = std::any_of(before.begin(), before.end(), [&](const std::string& n) {
        struct stat st;
        return lstat((std::string(target) + "/" + n).c_str(), &st) == 0 && st.st_uid != geteuid();
    });
    if (othersHold) {
        for (const std::string& n : before) placeInto(source, target, n, existing, &movedAny);
        return judged(0, source, target, existing, movedAny);
    }
    OpenedForMove opened;
    opened.open(source, before);
    int result = runTraced(moveCommand(source, entryWildcards(source), target, existing == Existing::keep));
    opened.close(source, target);
    if (result >= 0 && entries(source) != before) movedAny = true;
    return judged(result, source, target, existing, movedAny);
}

MoveResult moveEntries(const char* source, const char* target, Existing existing, NoteProgress* progress) {
    if (!sameFileSystem(source, target)) return copyThenRemove(source, target, existing, progress);
    return renameEntries(source, target, existing);
}

}  // namespace

bool flushFileSystem(const char* dir) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = syncfs(fd) == 0;
    close(fd);
    return synced;
}

int removeDir(const char* dirPath) {
    makeRemovable(dirPath);
    int result = runTraced(removeCommand(dirPath));
    struct stat st;
    if (result >= 0 && lstat(dirPath, &st) == 0) return result > 0 ? result : 1;
    return result;
}

MoveResult moveFilesIntoDir(const char* source, const char* target, NoteProgress* progress) {
    return moveEntries(source, target, Existing::replace, progress);
}

MoveResult moveDir(const char* source, const char* target, NoteProgress* progress) {
    if (traced(rename(source, target) == 0, source, target)) return ended(MoveEnd::moved);
    mkdir(target, 0755);
    MoveResult result = moveEntries(source, target, Existing::keep, progress);
    if (result.end == MoveEnd::moved && removeDir(source) != 0) result.end = MoveEnd::sourcesLeft;
    return result;
}
