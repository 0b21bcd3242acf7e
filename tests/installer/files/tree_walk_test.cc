// The walks of an unpacked tree against the real file system: directories
// large enough to be read in several parts, special files at every depth,
// the user's own directories without rights.
#include "installer/files/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "tests/temp_dir.h"

namespace {

// Every path below dir, relative to it, with its kind as lstat tells it
// ("d" directory, "f" file, "l" link, "o" anything else), read with plain
// readdir; the directories must be readable.
std::set<std::string> kinds(const std::string& dir, const std::string& rel = "") {
    std::set<std::string> found;
    DIR* d = opendir((dir + rel).c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = rel + "/" + name;
        struct stat st;
        lstat((dir + path).c_str(), &st);
        const char* kind = S_ISDIR(st.st_mode) ? "d" : S_ISREG(st.st_mode) ? "f" : S_ISLNK(st.st_mode) ? "l" : "o";
        found.insert(path + " " + kind);
        if (S_ISDIR(st.st_mode)) found.merge(kinds(dir, path));
    }
    closedir(d);
    return found;
}

void makeSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof a.sun_path);
    strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    close(fd);
}

// Names of 100 characters: 2,000 of them are read in several parts.
std::string longName(int i) { return std::string(95, 'n') + std::to_string(10000 + i); }

mode_t modeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// FIFOs and sockets go wherever they are: at the top, deep down, in a
// directory the user cannot read, before and after 2,000 other entries of
// one directory; files, links (to a FIFO too) and directories stay, and
// the directories opened up get their modes back.
TEST(TreeWalk, SpecialFilesGoAtEveryDepthAndTheRestStays) {
    TempDir t;
    const std::string top = t / "tree";
    for (const char* d : {"", "/a", "/a/b", "/shut", "/many"}) ASSERT_EQ(mkdir((top + d).c_str(), 0755), 0);
    writeFile(top + "/file", "f");
    ASSERT_EQ(mkfifo((top + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("../fifo", (top + "/a/link").c_str()), 0);
    ASSERT_EQ(mkfifo((top + "/a/b/fifo").c_str(), 0644), 0);
    makeSocket(top + "/a/sock");
    ASSERT_EQ(mkfifo((top + "/shut/fifo").c_str(), 0644), 0);
    writeFile(top + "/shut/kept", "k");
    ASSERT_EQ(mkfifo((top + "/many/first").c_str(), 0644), 0);
    for (int i = 0; i < 2000; i++) writeFile(top + "/many/" + longName(i), "");
    ASSERT_EQ(mkfifo((top + "/many/last").c_str(), 0644), 0);
    ASSERT_EQ(chmod((top + "/shut").c_str(), 0311), 0);

    removeSpecialFiles(top);

    EXPECT_EQ(modeOf(top + "/shut"), 0311u);
    ASSERT_EQ(chmod((top + "/shut").c_str(), 0755), 0);
    std::set<std::string> expected = {"/file f", "/a d", "/a/link l", "/a/b d", "/shut d", "/shut/kept f", "/many d"};
    for (int i = 0; i < 2000; i++) expected.insert("/many/" + longName(i) + " f");
    EXPECT_EQ(kinds(top), expected);
}

// Every entry once, without "." and "..", however far the descriptor was
// read before; the descriptor stays open.
TEST(TreeWalk, EntriesAtListsADirectoryReadInPartsFromItsStart) {
    TempDir t;
    std::set<std::string> made;
    for (int i = 0; i < 2000; i++) {
        writeFile(t / longName(i), "");
        made.insert(longName(i));
    }
    ASSERT_EQ(mkdir((t / "sub").c_str(), 0755), 0);
    made.insert("sub");
    int fd = open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int pass = 0; pass < 2; pass++) {
        std::set<std::string> listed;
        size_t count = 0;
        for (const DirEntry& e : entriesAt(fd)) {
            listed.insert(e.name);
            count++;
            if (e.name == "sub") {
                EXPECT_EQ(e.type, DT_DIR);
            }
        }
        EXPECT_EQ(count, made.size()) << "pass " << pass;
        EXPECT_EQ(listed, made) << "pass " << pass;
    }
    EXPECT_EQ(close(fd), 0);
}

// The user's own directories at every depth get their owner's rights,
// those that hold only files as well as those that hold directories.
TEST(TreeWalk, MakeRemovableOpensTheUsersDirectoriesAtEveryDepth) {
    TempDir t;
    const std::string top = t / "tree";
    // Made from the top down, their modes taken from the bottom up.
    const struct {
        const char* path;
        mode_t mode;
    } dirs[] = {{"", 0555}, {"/a", 0500}, {"/a/b", 0000}, {"/a/b/leaf", 0311}, {"/a/files", 0100}, {"/c", 0444}};
    for (const auto& d : dirs) ASSERT_EQ(mkdir((top + d.path).c_str(), 0755), 0);
    for (int i = 0; i < 50; i++) writeFile(top + "/a/files/" + longName(i), "");
    for (int i = sizeof dirs / sizeof dirs[0] - 1; i >= 0; i--)
        ASSERT_EQ(chmod((top + dirs[i].path).c_str(), dirs[i].mode), 0);

    makeRemovable(top);

    for (const auto& d : dirs) EXPECT_EQ(modeOf(top + d.path), d.mode | 0700) << d.path;
}
