// Walking an unpacked tree so that nothing in it is missed: at any depth
// (relative to open descriptors, a few at most), never following symbolic
// links, entering the user's own directories that cannot be read.
#ifndef DROVEL_TREE_WALK_H
#define DROVEL_TREE_WALK_H

#include <string>
#include <vector>

struct DirEntry {
    std::string name;
    unsigned char type;  // DT_* as the listing gives it (DT_UNKNOWN where the file system does not say)
};

// The entries of the directory open at fd, without "." and ".." (none when
// it cannot be read); fd's offset is not used, and fd stays open.
std::vector<DirEntry> entriesAt(int fd);

// Removes every device node, FIFO and socket below dir. The directories
// opened up for the walk get their modes back.
void removeSpecialFiles(const std::string& dir);

// Gives each of the user's own directories below dir (and dir itself) its
// owner's read, write and search rights, so that what it holds can be
// removed. On ext2/3/4, tmpfs and XFS, where a directory's link count says
// whether it holds directories, one that holds none is not read.
void makeRemovable(const std::string& dir);

#endif
