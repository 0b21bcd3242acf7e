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

// The entries of the directory open at fd (stays open), no "." and "..".
std::vector<DirEntry> entriesAt(int fd);

// Removes every device node, FIFO and socket below dir.
void removeSpecialFiles(const std::string& dir);

// Gives the user's own directories at and below dir their owner's rights,
// so that what they hold can be removed.
void makeRemovable(const std::string& dir);

#endif
