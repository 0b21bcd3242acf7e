#include "installer/files/trust.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int maxLinks = 40;  // as the kernel's path resolution

uid_t owner = static_cast<uid_t>(-1);  // unmappedOwner's, found once
pthread_once_t ownerFound = PTHREAD_ONCE_INIT;

void findUnmappedOwner() {
    owner = [] {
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
}

// The owner that files of users outside this user namespace show, when the
// process runs in one that does not map every user (as the tests' private
// namespaces of a normal user do); none (-1) outside such a namespace.
uid_t unmappedOwner() {
    pthread_once(&ownerFound, findUnmappedOwner);
    return owner;
}

// In a user namespace root's files outside it (/, /tmp) show the unmapped
// owner: they count as root's.
bool trustedOwner(uid_t uid) { return uid == geteuid() || uid == 0 || uid == unmappedOwner(); }

Untrusted judge(const struct stat& dir) {
    if (!trustedOwner(dir.st_uid)) return Untrusted::otherOwner;
    if (dir.st_mode & S_ISVTX) return Untrusted::none;
    if (dir.st_mode & S_IWOTH) return Untrusted::otherWritable;
    if (dir.st_mode & S_IWGRP) return Untrusted::groupWritable;
    return Untrusted::none;
}

// The components of p, last first (the order in which they are taken).
void pushComponents(const std::string& p, std::vector<std::string>* todo) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= p.size()) {
        size_t slash = p.find('/', at);
        if (slash == std::string::npos) slash = p.size();
        if (slash > at) parts.push_back(p.substr(at, slash - at));
        at = slash + 1;
    }
    todo->insert(todo->end(), parts.rbegin(), parts.rend());
}

std::string parentOf(const std::string& dir) {
    size_t slash = dir.rfind('/');
    return slash == 0 ? "/" : dir.substr(0, slash);
}

}  // namespace

TrustCheck checkTrust(const std::string& dir) {
    TrustCheck check;
    std::string start = "/";
    if (dir.empty() || dir[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (!cwd) return check;
        start = cwd;
        free(cwd);
    }
    std::vector<std::string> todo;
    pushComponents(dir, &todo);
    pushComponents(start, &todo);
    std::string at = "/";
    struct stat st;
    if (lstat("/", &st) != 0) return check;
    Untrusted why = judge(st);
    int links = 0;
    while (why == Untrusted::none && !todo.empty()) {
        std::string name = todo.back();
        todo.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            at = parentOf(at);
            continue;
        }
        std::string next = (at == "/" ? "" : at) + "/" + name;
        if (lstat(next.c_str(), &st) != 0) return check;  // names no directory
        if (S_ISLNK(st.st_mode)) {
            if (!trustedOwner(st.st_uid)) {
                check.why = Untrusted::otherUsersLink;
                check.failed = next;
                return check;
            }
            std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
            ssize_t n = readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<size_t>(n) >= target.size() || ++links > maxLinks) return check;
            std::string to(target.data(), static_cast<size_t>(n));
            if (to[0] == '/') at = "/";
            pushComponents(to, &todo);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return check;
        at = next;
        why = judge(st);
    }
    while (!todo.empty() && todo.back() == ".") todo.pop_back();
    check.resolved = at;
    if (why != Untrusted::none && !todo.empty()) {
        // A directory on the way fails: the place is as changeable as it.
        check.failed = at;
        why = Untrusted::ancestor;
    }
    check.why = why;
    return check;
}

bool changeableByOthers(const std::string& dir) { return checkTrust(dir).why != Untrusted::none; }

bool madeThereIsOwn(const std::string& dir) {
    std::string probe = dir + "/.drovel-owner-XXXXXX";
    if (!mkdtemp(&probe[0])) return true;  // nothing is made there: the move tells why
    struct stat st;
    const bool own = stat(probe.c_str(), &st) == 0 && st.st_uid == geteuid();
    rmdir(probe.c_str());
    return own;
}
