// The feeder flushes the file system it is given while it feeds: seen
// through syncfs, which this test binary takes over (each call goes on to
// the kernel) to tell the test of it through a pipe, from the feeder's
// process too.
#include "installer/archive/feed.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/temp_dir.h"

namespace {
int syncfsNotes = -1;  // where each syncfs writes a byte (-1: nowhere)
}  // namespace

extern "C" int syncfs(int fd) {
    if (syncfsNotes >= 0) {
        const char flushed = 'f';
        if (write(syncfsNotes, &flushed, 1) != 1) {}
    }
    return static_cast<int>(syscall(SYS_syncfs, fd));
}

namespace {

TEST(Feed, FlushesTheGivenFileSystemWhileItFeeds) {
    // An archive larger than the stream's pipe holds: the feeder waits on
    // it until the test reads, and flushes meanwhile.
    TempDir dir;
    ASSERT_EQ(system(("cd '" + dir.path() + "' && head -c 4000000 /dev/zero > big && tar cf a.tar big").c_str()), 0);
    int notes[2];
    ASSERT_EQ(pipe2(notes, O_CLOEXEC), 0);
    syncfsNotes = notes[1];
    const int archive = open((dir / "a.tar").c_str(), O_RDONLY | O_CLOEXEC);
    const int flushDir = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(archive, 0);
    ASSERT_GE(flushDir, 0);
    Feeder feeder;
    ASSERT_TRUE(startFeeder(archive, Format::tar, Allowance(), nullptr, &feeder, flushDir));
    close(flushDir);
    pollfd note = {notes[0], POLLIN, 0};
    EXPECT_EQ(poll(&note, 1, 20 * static_cast<int>(feederFlushMs)), 1) << "no flush while the feeder waited";
    char buf[1 << 16];
    uint64_t streamed = 0;
    for (ssize_t got; (got = read(feeder.stream, buf, sizeof buf)) > 0;) streamed += static_cast<uint64_t>(got);
    EXPECT_GT(streamed, 4000000u);
    EXPECT_EQ(finishFeeder(&feeder).end, FeedEnd::fed);
    syncfsNotes = -1;
    close(notes[0]);
    close(notes[1]);
    close(archive);
}

}  // namespace
