#include "dirops.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "debug.h"

namespace {

// The wildcards that together match every entry of dir and that each match
// at least one; "/*" alone when dir holds nothing (or cannot be read).
std::vector<std::string> entryWildcards(const char* dir) {
    bool plain = false, dot = false, dotDot = false;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) {
            const char* n = e->d_name;
            if (n[0] != '.') plain = true;
            else if (n[1] != '\0' && n[1] != '.') dot = true;
            else if (n[1] == '.' && n[2] != '\0') dotDot = true;
        }
        closedir(d);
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

}  // namespace

int removeDir(const char* dirPath) {
    return runTraced(removeCommand(dirPath));
}

int moveFilesIntoDir(const char* source, const char* target) {
    return runTraced(moveCommand(source, entryWildcards(source), target));
}

int moveDir(const char* source, const char* target) {
    if (rename(source, target) == 0) {
        trace(std::string("rename of ") + source + " to " + target + " succeeded");
        return 0;
    }
    mkdir(target, 0755);
    int result = moveFilesIntoDir(source, target);
    if (result == 0) removeDir(source);
    return result;
}
