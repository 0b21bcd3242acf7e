// The expanded-size reader against files made by the real tools (gzip,
// bzip2, xz, zstd command lines).
#include "expanded_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace {

bool have(const char* tool) { return system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

Expansion sizeOf(const std::string& path, uint64_t stopAt = UINT64_MAX) {
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    Expansion e = expandedSize(fd, [&](uint64_t n) { return n >= stopAt; });
    close(fd);
    return e;
}

uint64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

class ExpandedSize : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"gzip", "bzip2", "xz", "zstd"})
            if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
        // A tar stream of 3 MiB that compresses well, and a second one.
        ASSERT_EQ(system(("cd '" + dir.path() + "' && mkdir src && seq 1 400000 > src/numbers && "
                          "head -c 1000000 /dev/zero > src/zeros && tar cf plain.tar -C src . && "
                          "tar cf second.tar -C src numbers")
                             .c_str()),
                  0);
        plain = fileSize(dir / "plain.tar");
    }
    // Runs a shell line in the directory.
    void make(const std::string& line) { ASSERT_EQ(system(("cd '" + dir.path() + "' && " + line).c_str()), 0) << line; }
    TempDir dir;
    uint64_t plain = 0;
};

}  // namespace

TEST_F(ExpandedSize, EachCompressionByItsFirstBytes) {
    struct Case { const char* name; const char* command; Compression compression; };
    const Case cases[] = {
        {"a.tar.gz", "gzip -c plain.tar > a.tar.gz", Compression::gzip},
        {"a.tar.bz2", "bzip2 -c plain.tar > a.tar.bz2", Compression::bzip2},
        {"a.tar.xz", "xz -c plain.tar > a.tar.xz", Compression::xz},
        {"a.tar.lzma", "xz --format=lzma -c plain.tar > a.tar.lzma", Compression::lzma},
        {"a.tar.zst", "zstd -q -c plain.tar > a.tar.zst", Compression::zstd},
        {"nosize.tar.zst", "zstd -q -c < plain.tar > nosize.tar.zst", Compression::zstd},  // streamed: no content size
        {"members.tar.gz", "head -c 2000000 plain.tar | gzip -c > members.tar.gz && "
                           "tail -c +2000001 plain.tar | gzip -c >> members.tar.gz", Compression::gzip},
        {"streams.tar.xz", "head -c 1000000 plain.tar | xz -c > streams.tar.xz && "
                           "tail -c +1000001 plain.tar | xz -c >> streams.tar.xz", Compression::xz},
        {"streams.tar.bz2", "head -c 1000000 plain.tar | bzip2 -c > streams.tar.bz2 && "
                            "tail -c +1000001 plain.tar | bzip2 -c >> streams.tar.bz2", Compression::bzip2},
        {"frames.tar.zst", "head -c 1000000 plain.tar | zstd -q -c > frames.tar.zst && "
                           "tail -c +1000001 plain.tar | zstd -q -c >> frames.tar.zst", Compression::zstd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.command);
        Expansion e = sizeOf(dir / c.name);
        EXPECT_EQ(e.compression, c.compression);
        EXPECT_EQ(e.size, plain);
        EXPECT_TRUE(e.complete);
        EXPECT_FALSE(e.damaged);
        EXPECT_EQ(e.fileSize, fileSize(dir / c.name));
    }
}

TEST_F(ExpandedSize, PlainTarWhateverItsName) {
    make("cp plain.tar looks.tar.gz && : > empty.tar.xz");
    for (const char* name : {"plain.tar", "looks.tar.gz", "empty.tar.xz"}) {
        SCOPED_TRACE(name);
        Expansion e = sizeOf(dir / name);
        EXPECT_EQ(e.compression, Compression::none);
        EXPECT_EQ(e.size, fileSize(dir / name));
        EXPECT_TRUE(e.complete);
    }
}

TEST_F(ExpandedSize, DamagedStreamsCountWhatDecodes) {
    struct Case { const char* name; const char* command; };
    const Case cases[] = {
        {"cut.tar.xz", "xz -c plain.tar | head -c 20000 > cut.tar.xz"},
        {"cut.tar.gz", "gzip -c plain.tar | head -c 20000 > cut.tar.gz"},
        {"cut.tar.bz2", "bzip2 -c plain.tar | head -c 20000 > cut.tar.bz2"},
        {"cut.tar.zst", "zstd -q -c plain.tar | head -c 20000 > cut.tar.zst"},
        {"garbage.tar.gz", "gzip -c plain.tar | head -c 100 > garbage.tar.gz && head -c 5000 /dev/urandom >> garbage.tar.gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.command);
        Expansion e = sizeOf(dir / c.name);
        EXPECT_TRUE(e.damaged);
        EXPECT_LT(e.size, plain) << "no more than what decodes";
        EXPECT_GE(e.size, e.fileSize) << "at least the file size";
    }
}

TEST_F(ExpandedSize, CountingStopsOnceTheAnswerIsKnown) {
    // The gzip file's last member holds 1.7 MB: its trailer does not answer.
    make("head -c 2000000 plain.tar | gzip -c > members.tar.gz && tail -c +2000001 plain.tar | gzip -c >> members.tar.gz"
         " && gzip -c plain.tar > a.tar.gz && bzip2 -c plain.tar > a.tar.bz2 && zstd -q -c < plain.tar > a.tar.zst");
    for (const char* name : {"members.tar.gz", "a.tar.bz2", "a.tar.zst"}) {
        SCOPED_TRACE(name);
        Expansion e = sizeOf(dir / name, 2500000);
        EXPECT_FALSE(e.complete);
        EXPECT_GE(e.size, 2500000u);
        EXPECT_LT(e.size, plain);
    }
    // A gzip trailer answers at once when its size already suffices.
    Expansion trailer = sizeOf(dir / "a.tar.gz", 1);
    EXPECT_FALSE(trailer.complete);
    EXPECT_EQ(trailer.size, plain) << "the last member's size, a lower bound";
}
