// What the room test reads of an archive, against files made by the real
// tools (gzip, bzip2, xz, zstd command lines) and a few hand-built headers.
#include "installer/archive/expanded_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/child.h"
#include "tests/temp_dir.h"

namespace {

bool have(const char* tool) { return system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

Expansion sizeOf(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    Expansion e = expandedSize(fd);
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
        // A tar stream of 3 MiB that compresses well, and a second one; the
        // same bytes in every run (no mtimes, owners or directory order of
        // the moment), so that every run measures the same files.
        const std::string tar = "tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf ";
        ASSERT_EQ(system(("cd '" + dir.path() +
                          "' && mkdir src && seq 1 400000 > src/numbers && "
                          "head -c 1000000 /dev/zero > src/zeros && " +
                          tar + "plain.tar -C src . && " + tar + "second.tar -C src numbers")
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

TEST_F(ExpandedSize, RecordedSizesAreExact) {
    // Sizes read from indexes and headers, in every stream and frame.
    struct Case {
        const char* name;
        const char* command;
        Format format;
    };
    const Case cases[] = {
        {"a.tar.xz", "xz -c plain.tar > a.tar.xz", Format::xz},
        {"mt.tar.xz", "xz -T2 --block-size=500000 -c plain.tar > mt.tar.xz", Format::xz},
        {"streams.tar.xz",
         "head -c 1000000 plain.tar | xz -c > streams.tar.xz && "
         "tail -c +1000001 plain.tar | xz -c >> streams.tar.xz",
         Format::xz},
        {"padded.tar.xz", "xz -c plain.tar > padded.tar.xz && head -c 8 /dev/zero >> padded.tar.xz", Format::xz},
        {"a.tar.zst", "zstd -q -c plain.tar > a.tar.zst", Format::zstd},
        {"frames.tar.zst",
         "head -c 1000000 plain.tar > one && tail -c +1000001 plain.tar > two && "
         "zstd -q -c one > frames.tar.zst && zstd -q -c two >> frames.tar.zst",
         Format::zstd},
        {"small-frames.tar.zst",  // sizes recorded in 1, 2 and 4 bytes
         "head -c 200 plain.tar > p1 && tail -c +201 plain.tar | head -c 1000 > p2 && tail -c +1201 plain.tar > p3 && "
         "zstd -q -c p1 > small-frames.tar.zst && zstd -q -c p2 >> small-frames.tar.zst && "
         "zstd -q -c p3 >> small-frames.tar.zst",
         Format::zstd},
        {"skippable.tar.zst",
         "zstd -q --no-check -c one > skippable.tar.zst && printf 'P*M\\030\\004\\000\\000\\000abcd' >> "
         "skippable.tar.zst && zstd -q -c two >> skippable.tar.zst",
         Format::zstd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.command);
        Expansion e = sizeOf(dir / c.name);
        EXPECT_EQ(e.format, c.format);
        EXPECT_EQ(e.size, plain);
        EXPECT_EQ(e.kind, SizeKind::trusted);
        EXPECT_EQ(e.fileSize, fileSize(dir / c.name));
    }
}

TEST_F(ExpandedSize, DamagedXzStreamHeaderIsAGuess) {
    // A stream header whose flags byte is zeroed (no longer the footer's):
    // the indexes are not trusted, the size is the likely ratio's.
    struct Case {
        const char* name;
        const char* command;
        const char* flagsAt;  // a shell expression
    };
    const Case cases[] = {
        {"one.tar.xz", "xz -c plain.tar > one.tar.xz", "7"},
        {"second.tar.xz",
         "head -c 1000000 plain.tar | xz -c > first.xz && tail -c +1000001 plain.tar | xz -c > later.xz && "
         "cat first.xz later.xz > second.tar.xz",
         "$(( $(stat -c %s first.xz) + 7 ))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.command);
        make(std::string("printf '\\000' | dd of=") + c.name + " bs=1 seek=" + c.flagsAt + " conv=notrunc 2>/dev/null");
        Expansion e = sizeOf(dir / c.name);
        EXPECT_EQ(e.format, Format::xz);
        EXPECT_EQ(e.kind, SizeKind::likely);
        EXPECT_EQ(e.size, 5 * e.fileSize);
    }
}

TEST_F(ExpandedSize, LzmaHeaderThatRecordsItsSize) {
    // xz --format=lzma writes "size unknown"; a header may record it.
    make("xz --format=lzma -c plain.tar > unknown.tar.lzma");
    EXPECT_EQ(sizeOf(dir / "unknown.tar.lzma").kind, SizeKind::likely);
    std::string data;
    {
        std::ifstream f(dir / "unknown.tar.lzma", std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(f), {});
    }
    ASSERT_GE(data.size(), 13u);
    for (int i = 0; i < 8; i++) data[5 + i] = static_cast<char>((plain >> (8 * i)) & 0xff);
    std::ofstream(dir / "known.tar.lzma", std::ios::binary) << data;
    Expansion e = sizeOf(dir / "known.tar.lzma");
    EXPECT_EQ(e.format, Format::lzma);
    EXPECT_EQ(e.size, plain);
    EXPECT_EQ(e.kind, SizeKind::trusted);
}

TEST_F(ExpandedSize, UnrecordedSizes) {
    // A zstd stream without content sizes counts by its bound; gzip by its
    // last member's trailer; bzip2, of every level, by a likely ratio.
    make("zstd -q -c < plain.tar > nosize.tar.zst && gzip -n -c plain.tar > a.tar.gz");
    Expansion z = sizeOf(dir / "nosize.tar.zst");
    EXPECT_EQ(z.kind, SizeKind::trusted);
    EXPECT_GE(z.size, plain);
    EXPECT_LE(z.size, plain + (128u << 10)) << "over by less than one block";
    Expansion g = sizeOf(dir / "a.tar.gz");
    EXPECT_EQ(g.format, Format::gzip);
    EXPECT_EQ(g.size, plain);
    EXPECT_EQ(g.kind, SizeKind::likely);
    for (char level = '1'; level <= '9'; level++) {
        std::string name = std::string("a") + level + ".tar.bz2";
        SCOPED_TRACE(name);
        make(std::string("bzip2 -") + level + " -c plain.tar > " + name);
        Expansion b = sizeOf(dir / name);
        EXPECT_EQ(b.format, Format::bzip2);
        EXPECT_EQ(b.size, 5 * b.fileSize);
        EXPECT_EQ(b.kind, SizeKind::likely);
    }
}

TEST_F(ExpandedSize, ZstdFramesUpToACutOne) {
    // Frames read block by block: stored (raw) blocks of noise count like
    // the others; a frame cut short ends the count before it (the unpack
    // stops there as well).
    make(
        "head -c 1000000 plain.tar > one && head -c 300000 /dev/urandom > noise && "
        "zstd -q -c one > cut.zst && zstd -q -c noise >> cut.zst && zstd -q -c plain.tar | head -c 20000 >> cut.zst");
    Expansion e = sizeOf(dir / "cut.zst");
    EXPECT_EQ(e.format, Format::zstd);
    EXPECT_EQ(e.size, 1300000u);
    EXPECT_EQ(e.kind, SizeKind::trusted);
}

TEST_F(ExpandedSize, ZstdFramesUpToOtherData) {
    // A zstd frame followed by a gzip member: only the frame counts (the
    // unpack stops there as well).
    make("head -c 1000000 plain.tar > one && zstd -q -c one > mixed && gzip -c plain.tar >> mixed");
    Expansion e = sizeOf(dir / "mixed");
    EXPECT_EQ(e.format, Format::zstd);
    EXPECT_EQ(e.size, 1000000u);
}

TEST_F(ExpandedSize, FormatsRecognisedByTheirBytes) {
    // A tar whose first member is named "]" starts like an lzma stream; a
    // plain tar under any name is a tar, and so is a tar of no members (zeros
    // only: no compressed format); the formats drovel does not decode are
    // recognised (to be refused), never measured as a tar.
    make(
        "mkdir bracket && echo x > bracket/']' && tar cf bracket.tar -C bracket ']' && cp plain.tar looks.tar.gz && "
        "printf 'LZIP\\001\\014rest' > a.tar.lz && printf '\\211LZO\\000\\015\\012\\032\\012rest' > a.tar.lzo && "
        "printf '\\037\\235\\220rest' > a.tar.Z && : > empty.tar.xz && printf 'no archive' > text && "
        "tar cf nothing.tar --files-from /dev/null");
    struct Case {
        const char* name;
        Format format;
    };
    const Case cases[] = {{"bracket.tar", Format::tar},  {"looks.tar.gz", Format::tar},
                          {"a.tar.lz", Format::lzip},    {"a.tar.lzo", Format::lzop},
                          {"a.tar.Z", Format::compress}, {"empty.tar.xz", Format::unknown},
                          {"text", Format::unknown},     {"nothing.tar", Format::tar}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Expansion e = sizeOf(dir / c.name);
        EXPECT_EQ(e.format, c.format) << static_cast<int>(e.format);
        if (c.format == Format::tar || c.format == Format::unknown) {
            EXPECT_EQ(e.size, fileSize(dir / c.name));
        }
    }
    EXPECT_TRUE(isRefusedFormat(Format::lzip) && isRefusedFormat(Format::lzop) && isRefusedFormat(Format::compress));
}

TEST_F(ExpandedSize, ManyStreamsReadInBoundedTime) {
    // 100,000 empty xz streams: one pass over their indexes.
    make(
        "xz -c < /dev/null > one.xz && for i in $(seq 1 1000); do cat one.xz; done > k.xz && "
        "for i in $(seq 1 100); do cat k.xz; done > many.xz");
    auto start = std::chrono::steady_clock::now();
    Expansion e = sizeOf(dir / "many.xz");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(e.format, Format::xz);
    EXPECT_EQ(e.size, 0u);
    EXPECT_EQ(e.kind, SizeKind::trusted);
    EXPECT_LT(seconds, 1.0);
}

TEST_F(ExpandedSize, ReadWhereTheFileCannotBeMapped) {
    // An xz stream and 64 MiB of stream padding, in a process with less
    // address space left than that: the index is read, not mapped, and
    // found as through the mapping.
    make("xz -c plain.tar > padded.xz && truncate -s +64M padded.xz");
    const Expansion mapped = sizeOf(dir / "padded.xz");
    EXPECT_EQ(mapped.size, plain);
    EXPECT_EQ(mapped.kind, SizeKind::trusted);
    ChildRun run = runInChild([&] {
        if (!limitAddressSpace(32 << 20)) _exit(2);
        const Expansion e = sizeOf(dir / "padded.xz");
        report(std::to_string(e.size) + (e.kind == SizeKind::trusted ? " trusted" : " likely"));
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::to_string(plain) + " trusted\n");
}
