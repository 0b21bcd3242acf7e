#include "dirops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "debug.h"
#include "tree_walk.h"

namespace {

// The names in dir, without "." and ".." (none when it cannot be read).
std::set<std::string> entries(const char* dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// The wildcards that together match every entry of dir and that each match
// at least one; "/*" alone when dir holds nothing (or cannot be read).
std::vector<std::string> entryWildcards(const char* dir) {
    bool plain = false, dot = false, dotDot = false;
    for (const std::string& n : entries(dir)) {
        if (n[0] != '.') plain = true;
        else if (n[1] != '.') dot = true;
        else dotDot = true;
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

std::vector<std::string> under(const char* dir, const std::set<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(std::string(dir) + "/" + n);
    return paths;
}

// The outcome of a move: the command's result, made positive when source
// still holds entries.
int judged(int result, const char* source) {
    if (result < 0) return result;
    if (!entries(source).empty()) return result > 0 ? result : 1;
    return result;
}

enum Existing { Replace, Keep };

// Across file systems: copy, flush, then remove the sources that were copied.
int copyThenRemove(const char* source, const char* target, Existing existing) {
    const std::set<std::string> before = entries(target);
    std::set<std::string> moving = entries(source);
    if (existing == Keep)
        for (const std::string& n : before) moving.erase(n);
    if (moving.empty()) {
        // Nothing the copy may take: an empty source fails as an empty mv
        // would; one whose every name exists in target moves nothing.
        if (!entries(source).empty()) return 1;
        return judged(runTraced(copyCommand(source, {"/*"}, target)), source);
    }
    bool all = existing == Replace;  // wildcards for everything, or the names one by one
    int result = runTraced(all ? copyCommand(source, entryWildcards(source), target)
                               : copyPathsCommand(under(source, moving), target));
    if (result < 0) return result;
    std::set<std::string> fresh = moving;  // names that the copy made new in target
    for (const std::string& n : before) fresh.erase(n);
    if (result != 0 || !flushFileSystem(target)) {
        if (!fresh.empty()) runTraced(removePathsCommand(under(target, fresh)));
        return result != 0 ? result : 1;
    }
    makeRemovable(source);
    runTraced(all ? removeEntriesCommand(source, entryWildcards(source))
                  : removePathsCommand(under(source, moving)));
    // Everything was copied: what is left of it is a second copy.
    for (const std::string& n : entries(source))
        if (moving.count(n)) return copiedButSourceLeft;
    return judged(0, source);
}

int moveEntries(const char* source, const char* target, Existing existing) {
    if (!sameFileSystem(source, target)) return copyThenRemove(source, target, existing);
    return judged(runTraced(moveCommand(source, entryWildcards(source), target, existing == Keep)), source);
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

int moveFilesIntoDir(const char* source, const char* target) { return moveEntries(source, target, Replace); }

int moveDir(const char* source, const char* target) {
    if (rename(source, target) == 0) {
        trace(std::string("rename of ") + source + " to " + target + " succeeded");
        return 0;
    }
    mkdir(target, 0755);
    int result = moveEntries(source, target, Keep);
    if (result == 0 && removeDir(source) != 0) return copiedButSourceLeft;
    return result;
}
