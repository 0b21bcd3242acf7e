#include "installer/files/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Calls each(name, type) for every entry of the directory open at fd but "."
// and "..", from its start (its offset is left at the end), reading many
// entries at a time; stops at the first error.
template <typename Each>
void eachEntry(int fd, const Each& each) {
    if (lseek(fd, 0, SEEK_SET) != 0) return;
    alignas(dirent64) char buffer[32768];
    for (ssize_t n; (n = getdents64(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const dirent64* e = reinterpret_cast<const dirent64*>(buffer + at);
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            each(name, e->d_type);
        }
    }
}

unsigned char typeOf(int dirFd, const DirEntry& e) {
    if (e.type != DT_UNKNOWN) return e.type;
    struct stat st;
    if (fstatat(dirFd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
}

bool isSpecial(unsigned char type) { return type == DT_CHR || type == DT_BLK || type == DT_FIFO || type == DT_SOCK; }

const int openDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// True when the link count of every directory on the file system of the
// directory open at fd is 2 plus its subdirectories, as on these (other
// file systems, NFS among them, may count otherwise or not at all).
bool countsSubdirectories(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 as well
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC: return true;
    default: return false;
    }
}

// Opens the subdirectory name of the directory at dirFd, giving it its
// owner's rights first when it is the user's and lacks them; *given is
// then the mode it had, else 0. With leavesShut, a directory that holds
// no directory (as its link count tells) is not opened: -2.
int openSubdirectory(int dirFd, const std::string& name, mode_t* given, bool leavesShut) {
    *given = 0;
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return -1;
    if ((st.st_mode & S_IRWXU) != S_IRWXU && st.st_uid == geteuid() &&
        fchmodat(dirFd, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0) == 0)
        *given = st.st_mode & 07777;
    if (leavesShut && st.st_nlink == 2) return -2;
    return openat(dirFd, name.c_str(), openDirectory);
}

// Walks below the directory open at fd, which it takes over, removing the
// special files with removeSpecial (with leavesShut, in directories that
// hold directories only), and returns a descriptor of the directory's
// parent (-1 when it cannot be had). Of a listing only what the walk acts
// on is kept: directories, the special files that go, and entries whose
// type it does not say. Only the directory being read is open: going down
// closes the parent, coming back opens ".." again.
int walkBelow(int fd, bool restore, bool removeSpecial, bool leavesShut) {
    std::vector<DirEntry> kept;
    eachEntry(fd, [&](const char* name, unsigned char type) {
        if (type == DT_DIR || type == DT_UNKNOWN || (removeSpecial && isSpecial(type))) kept.push_back({name, type});
    });
    for (const DirEntry& e : kept) {
        unsigned char type = typeOf(fd, e);
        if (type != DT_DIR) {
            if (removeSpecial && isSpecial(type)) unlinkat(fd, e.name.c_str(), 0);
            continue;
        }
        mode_t given;
        int sub = openSubdirectory(fd, e.name, &given, leavesShut);
        if (sub < 0) continue;
        close(fd);
        fd = walkBelow(sub, restore, removeSpecial, leavesShut);
        if (fd < 0) return -1;
        if (given && restore && fchmodat(fd, e.name.c_str(), given, 0) != 0) {
            // the mode stays as the walk opened it (u+rwx)
        }
    }
    int parent = openat(fd, "..", openDirectory);
    close(fd);
    return parent;
}

// A walk for the directories alone (directoriesOnly) reads no directory
// that holds none, where the file system's link counts tell.
void walkTree(const std::string& dir, bool restore, bool removeSpecial, bool directoriesOnly) {
    int fd = open(dir.c_str(), openDirectory);
    if (fd < 0) return;
    int parent = walkBelow(fd, restore, removeSpecial, directoriesOnly && countsSubdirectories(fd));
    if (parent >= 0) close(parent);
}

}  // namespace

std::vector<DirEntry> entriesAt(int fd) {
    std::vector<DirEntry> found;
    eachEntry(fd, [&](const char* name, unsigned char type) { found.push_back({name, type}); });
    return found;
}

void removeSpecialFiles(const std::string& dir) { walkTree(dir, true, true, false); }

void makeRemovable(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && st.st_uid == geteuid()) chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXU);
    walkTree(dir, false, false, true);
}
