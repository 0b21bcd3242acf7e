#include "trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// The owner that files of users outside this user namespace show, when the
// process runs in one that does not map every user (as the tests' private
// namespaces of a normal user do); none (-1) outside such a namespace.
uid_t unmappedOwner() {
    static const uid_t owner = [] {
        uid_t none = static_cast<uid_t>(-1);
        FILE* map = fopen("/proc/self/uid_map", "re");
        if (!map) return none;
        unsigned long inside = 0, outside = 0, count = 0;
        bool identity = fscanf(map, "%lu %lu %lu", &inside, &outside, &count) == 3 && inside == 0 && outside == 0 &&
                        count == 4294967295UL;
        fclose(map);
        if (identity) return none;
        FILE* f = fopen("/proc/sys/kernel/overflowuid", "re");
        unsigned long overflow = 65534;
        if (f) {
            if (fscanf(f, "%lu", &overflow) != 1) overflow = 65534;
            fclose(f);
        }
        return static_cast<uid_t>(overflow);
    }();
    return owner;
}

bool passes(const std::string& dir) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // In a user namespace root's directories outside it (/, /tmp) show the
    // unmapped owner: they count as root's.
    if (st.st_uid != geteuid() && st.st_uid != 0 && st.st_uid != unmappedOwner()) return false;
    return !(st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_mode & S_ISVTX);
}

}  // namespace

bool changeableByOthers(const std::string& dir) {
    char* real = realpath(dir.c_str(), nullptr);
    if (!real) return false;
    std::string path = real;
    free(real);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    for (;;) {
        if (!passes(path)) return true;
        if (path == "/") return false;
        size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}
