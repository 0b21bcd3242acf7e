#include "tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

unsigned char typeOf(int dirFd, const DirEntry& e) {
    if (e.type != DT_UNKNOWN) return e.type;
    struct stat st;
    if (fstatat(dirFd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
}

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

// Walks below the directory open at fd, which it takes over, with what
// (called for every entry that is no directory, with its type; with
// leavesShut, for those in directories that hold directories only), and
// returns a descriptor of the directory's parent (-1 when it cannot be
// had). Only the directory being read is open: going down closes the
// parent, coming back opens ".." again.
template <typename What>
int walkBelow(int fd, bool restore, const What& what, bool leavesShut) {
    for (const DirEntry& e : entriesAt(fd)) {
        unsigned char type = typeOf(fd, e);
        if (type != DT_DIR) {
            what(fd, e.name.c_str(), type);
            continue;
        }
        mode_t given;
        int sub = openSubdirectory(fd, e.name, &given, leavesShut);
        if (sub < 0) continue;
        close(fd);
        fd = walkBelow(sub, restore, what, leavesShut);
        if (fd < 0) return -1;
        if (given && restore) fchmodat(fd, e.name.c_str(), given, 0);
    }
    int parent = openat(fd, "..", openDirectory);
    close(fd);
    return parent;
}

// A walk for the directories alone (directoriesOnly) reads no directory
// that holds none, where the file system's link counts tell.
template <typename What>
void walkTree(const std::string& dir, bool restore, const What& what, bool directoriesOnly = false) {
    int fd = open(dir.c_str(), openDirectory);
    if (fd < 0) return;
    int parent = walkBelow(fd, restore, what, directoriesOnly && countsSubdirectories(fd));
    if (parent >= 0) close(parent);
}

}  // namespace

std::vector<DirEntry> entriesAt(int fd) {
    std::vector<DirEntry> found;
    int copy = dup(fd);
    if (copy < 0) return found;
    DIR* d = fdopendir(copy);
    if (!d) {
        close(copy);
        return found;
    }
    rewinddir(d);
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") found.push_back({n, e->d_type});
    }
    closedir(d);
    return found;
}

void removeSpecialFiles(const std::string& dir) {
    walkTree(dir, true, [](int fd, const char* name, unsigned char type) {
        if (type == DT_CHR || type == DT_BLK || type == DT_FIFO || type == DT_SOCK) unlinkat(fd, name, 0);
    });
}

void makeRemovable(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && st.st_uid == geteuid()) chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXU);
    const auto noFiles = [](int, const char*, unsigned char) {};
    walkTree(dir, false, noFiles, true);
}
