// Decoding downloads once into their plain tar stream, against files made
// by the real tools: every format back to the exact bytes, members and
// streams one after another, and where other data or a cut ends them;
// bzip2 decoded block by block on several threads (many blocks, streams of
// other block sizes, blocks that hold the block magic inside them, files
// damaged in a block or in a stream's CRC, or cut anywhere; the workers'
// blocks used, no thread to be made, a file too large to map).
#include "installer/archive/decode.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "installer/archive/bzip2_parallel.h"
#include "tests/child.h"
#include "installer/archive/codecs.h"
#include "tests/temp_dir.h"

namespace {

bool have(const char* tool) { return system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

std::string contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Decoded {
    DecodeEnd end;
    std::string data;
};

using Sink = std::function<bool(const unsigned char*, size_t)>;

// What run (the file open, a sink) hands on, up to stopAfter bytes.
template <typename Run>
Decoded collect(const std::string& path, size_t stopAfter, const Run& run) {
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    Decoded d;
    d.end = run(fd, [&](const unsigned char* p, size_t n) {
        d.data.append(reinterpret_cast<const char*>(p), n);
        return d.data.size() < stopAfter;
    });
    close(fd);
    return d;
}

Decoded decode(const std::string& path, Format format, size_t stopAfter = std::string::npos) {
    return collect(path, stopAfter, [format](int fd, const Sink& sink) { return decodeArchive(fd, format, sink); });
}

class Decode : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"gzip", "bzip2", "xz", "zstd"})
            if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
        // More than the decoders hand on before they make threads.
        make("seq 1 600000 > plain && head -c 1000000 plain > one && tail -c +1000001 plain > two");
        plain = contents(dir / "plain");
        one = contents(dir / "one");
    }
    void make(const std::string& line) { ASSERT_EQ(system(("cd '" + dir.path() + "' && " + line).c_str()), 0) << line; }
    TempDir dir;
    std::string plain, one;
};

Decoded decodeOnThreads(const std::string& path, unsigned threads, size_t stopAfter = std::string::npos,
                        Bzip2Work* work = nullptr, unsigned sinkWaitUs = 0) {
    return collect(path, stopAfter, [=](int fd, const Sink& sink) {
        DecodeEnd end = DecodeEnd::damaged;
        auto slowSink = [&](const unsigned char* p, size_t n) {
            if (sinkWaitUs) usleep(sinkWaitUs);  // a sink slower than the decoders (tar writing slowly)
            return sink(p, n);
        };
        EXPECT_TRUE(decodeBzip2Parallel(fd, threads, slowSink, &end, work));
        return end;
    });
}

// The bytes where the magics (block and end marks) of a file start, at
// any bit position.
std::vector<size_t> magicBytes(const std::string& file) {
    uint64_t window = 0;
    std::vector<size_t> found;
    for (size_t bit = 0; bit < file.size() * 8; bit++) {
        window = (window << 1 | (static_cast<unsigned char>(file[bit / 8]) >> (7 - bit % 8) & 1)) & 0xffffffffffff;
        if (bit >= 47 && (window == 0x314159265359 || window == 0x177245385090)) found.push_back((bit - 47) / 8);
    }
    return found;
}

uint64_t magicsIn(const std::string& file) { return magicBytes(file).size(); }

uint64_t sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Bytes whose bzip2 blocks all hold the block magic 0x314159265359 inside
// their header: the map of the bytes a block uses is 16 bits of ranges
// used (0x3141: ranges 2, 3, 7, 9, 15), then 16 bits for each used range
// (0x5926 for 0x20-0x2f, 0x5359 for 0x30-0x3f). No byte repeats the one
// before it, so that no run-length count adds another byte.
std::string magicInsideBlocks(size_t n) {
    const unsigned char used[] = {0x21, 0x23, 0x24, 0x27, 0x2a, 0x2d, 0x2e, 0x31, 0x33,
                                  0x36, 0x37, 0x39, 0x3b, 0x3c, 0x3f, 0x70, 0x90, 0xf0};
    std::string s;
    uint32_t x = 12345;
    size_t last = 0;
    while (s.size() < n) {
        x = x * 1103515245 + 12345;
        size_t i = (x >> 16) % sizeof used;
        if (i == last) continue;
        s += static_cast<char>(used[i]);
        last = i;
    }
    return s;
}

class Bzip2Parallel : public Decode {};

}  // namespace

TEST_F(Decode, WhatEachFileDecodesTo) {
    // Every format back to its exact bytes, members, streams and frames one
    // after another included; bytes that start no member or frame of the
    // format end it (nothing of them decoded as that format, nor handed on);
    // a cut stream is cut, a corrupt one damaged, with less than the whole.
    enum Expected { whole, firstPart, less };
    struct Case {
        const char* name;
        const char* command;
        Format format;
        DecodeEnd end;
        Expected data;
    };
    const DecodeEnd end = DecodeEnd::end, damaged = DecodeEnd::damaged, cut = DecodeEnd::cut;
    const Case cases[] = {
        {"plain", "cp plain a", Format::tar, end, whole},
        {"gzip", "gzip -c plain > a", Format::gzip, end, whole},
        {"gzip members", "gzip -c one > a && gzip -c two >> a", Format::gzip, end, whole},
        {"bzip2", "bzip2 -c plain > a", Format::bzip2, end, whole},
        {"bzip2 streams", "bzip2 -c one > a && bzip2 -c two >> a", Format::bzip2, end, whole},
        {"xz", "xz -c plain > a", Format::xz, end, whole},
        {"xz blocks", "xz -T2 --block-size=100000 -c plain > a", Format::xz, end, whole},
        {"xz streams", "xz -c one > a && xz -c two >> a", Format::xz, end, whole},
        {"xz streams and their padding", "xz -c one > a && printf '\\0\\0\\0\\0' >> a && xz -c two >> a", Format::xz,
         end, whole},
        {"lzma", "xz --format=lzma -c plain > a", Format::lzma, end, whole},
        {"zstd", "zstd -q -c plain > a", Format::zstd, end, whole},
        {"zstd streamed", "zstd -q -c < plain > a", Format::zstd, end, whole},
        {"zstd frames", "zstd -q -c one > a && zstd -q -c two >> a", Format::zstd, end, whole},
        {"gzip, then .Z", "gzip -c one > a && printf '\\037\\235\\220rest' >> a", Format::gzip, end, firstPart},
        {"bzip2, then gzip", "bzip2 -c one > a && gzip -c two >> a", Format::bzip2, end, firstPart},
        {"zstd, then gzip", "zstd -q -c one > a && gzip -c two >> a", Format::zstd, end, firstPart},
        {"zstd, then xz", "zstd -q -c one > a && xz -c two >> a", Format::zstd, end, firstPart},
        {"cut gzip", "gzip -c plain | head -c 20000 > a", Format::gzip, cut, less},
        {"cut bzip2", "bzip2 -c plain | head -c 20000 > a", Format::bzip2, cut, less},
        {"cut xz", "xz -c plain | head -c 20000 > a", Format::xz, cut, less},
        {"cut lzma", "xz --format=lzma -c plain | head -c 20000 > a", Format::lzma, cut, less},
        {"cut zstd", "zstd -q -c plain | head -c 20000 > a", Format::zstd, cut, less},
        {"xz, then other data", "xz -c one > a && printf 'trailing' >> a", Format::xz, damaged, less},
        {"xz, then a cut stream's magic", "xz -c one > a && printf '\\3757z' >> a", Format::xz, cut, less},
        {"corrupt gzip", "gzip -c plain | head -c 100 > a && head -c 5000 /dev/zero | tr '\\0' 'q' >> a", Format::gzip,
         damaged, less},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.command);
        Decoded d = decode(dir / "a", c.format);
        EXPECT_EQ(d.end, c.end);
        if (c.data == less) {
            EXPECT_LT(d.data.size(), plain.size());
        } else {
            const std::string& expected = c.data == whole ? plain : one;
            EXPECT_TRUE(d.data == expected) << d.data.size() << " bytes, not " << expected.size();
        }
    }
}

TEST_F(Decode, MembersThatEndJustBeforeAnInputChunk) {
    // The decoder reads its input in chunks of 256 KiB: a gzip member or a
    // zstd frame that ends 1 to 4 bytes before a chunk's end leaves the
    // start of the next one's magic in that chunk, or just the whole magic.
    // (Noise is stored as it is, so a member's size follows its input's
    // byte for byte.)
    make("head -c 300000 /dev/urandom > noise");
    for (const char* compress : {"gzip -c", "zstd -q --no-check -c"}) {
        for (int before = 1; before <= 4; before++) {
            SCOPED_TRACE(std::string(compress) + ", " + std::to_string(before) + " bytes before");
            const std::string target = std::to_string((256 << 10) - before);
            make("n=$((" + target + " - 100)) && head -c $n noise | " + compress + " > first && " + "n=$((n + " +
                 target + " - $(stat -c %s first))) && head -c $n noise | " + compress + " > first && " +
                 "test $(stat -c %s first) -eq " + target + " && head -c $n noise > expected && " + compress +
                 " two > second && cat first second > a && cat two >> expected");
            Decoded d = decode(dir / "a", compress[0] == 'g' ? Format::gzip : Format::zstd);
            EXPECT_EQ(d.end, DecodeEnd::end);
            EXPECT_TRUE(d.data == contents(dir / "expected")) << d.data.size() << " bytes";
        }
    }
}

TEST_F(Decode, TooMuchDecoderMemoryIsDamage) {
    // An lzma header that asks for a 1 GiB dictionary, more than allowed.
    make(
        "xz --format=lzma -c plain > a && printf '\\000\\000\\000\\100' | dd of=a bs=1 seek=1 conv=notrunc "
        "2>/dev/null");
    EXPECT_EQ(decode(dir / "a", Format::lzma).end, DecodeEnd::damaged);
}

TEST_F(Decode, SinkStopsTheDecoding) {
    // At once, and once the sink runs on a thread of its own.
    make("gzip -c plain > a.gz");
    for (size_t after : {size_t{1}, size_t{3} << 20}) {
        Decoded d = decode(dir / "a.gz", Format::gzip, after);
        EXPECT_EQ(d.end, DecodeEnd::stopped);
        EXPECT_LT(d.data.size(), plain.size());
        EXPECT_GE(d.data.size(), after);
    }
}

namespace {

// The threads of this process.
int threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 8, "Threads:") == 0) return std::stoi(line.substr(8));
    return -1;
}

// How decoding path as format ends in a child process that first runs
// limit (then: the DecodeEnd as its status, 100 more when what the sink got
// is not expected; -1 when it died otherwise).
template <typename Limit>
int decodeInChild(const std::string& path, Format format, const std::string& expected, const Limit& limit) {
    xzCalls();  // the libraries loaded before the limit
    zstdCalls();
    int fd = open(path.c_str(), O_RDONLY);
    pid_t pid = fork();
    if (pid == 0) {
        if (!limit()) _exit(99);
        size_t at = 0;
        bool same = true;
        DecodeEnd end = decodeArchive(fd, format, [&](const unsigned char* p, size_t n) {
            same = same && at + n <= expected.size() && memcmp(expected.data() + at, p, n) == 0;
            at += n;
            return true;
        });
        _exit(static_cast<int>(end) + (same && at == expected.size() ? 0 : 100));
    }
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(Decode, NoThreadBeforeTheFirstBytesAreTaken) {
    // Every format but bzip2: the sink takes the first bytes on a process
    // of one thread; then the decoder has threads.
    make(
        "gzip -c plain > gz && xz -T2 --block-size=500000 -c plain > xz && xz --format=lzma -c plain > lzma && "
        "zstd -q -c plain > zst");
    const int before = threads();
    for (const auto& [name, format] : {std::pair{"gz", Format::gzip}, std::pair{"xz", Format::xz},
                                       std::pair{"lzma", Format::lzma}, std::pair{"zst", Format::zstd}}) {
        SCOPED_TRACE(name);
        int early = 0, later = 0;
        uint64_t taken = 0;
        Decoded d = collect(dir / name, std::string::npos, [&](int fd, const Sink& sink) {
            return decodeArchive(fd, format, [&](const unsigned char* p, size_t n) {
                int& most = taken < decodeThreadsAfter ? early : later;
                most = std::max(most, threads());
                taken += n;
                return sink(p, n);
            });
        });
        EXPECT_EQ(d.end, DecodeEnd::end);
        EXPECT_TRUE(d.data == plain);
        EXPECT_EQ(early, before) << "a thread before the first bytes were taken";
        EXPECT_GT(later, before) << "no thread after them";
    }
}

TEST_F(Decode, WithFewThreadsToBeHad) {
    // A process that may make no thread, or one or two (a user of the
    // test's own, its processes limited), decodes every format whole: on
    // its own thread, with the sink on another, then the reader (and xz,
    // whose threads cannot be had, again on one).
    if (geteuid() != 0) GTEST_SKIP() << "only root can take another user's rights, with a process limit that holds";
    make(
        "gzip -c plain > gz && xz -T2 --block-size=500000 -c plain > xz && xz --format=lzma -c plain > lzma && "
        "zstd -q -c plain > zst");
    for (rlim_t processes : {1, 2, 3}) {
        const auto limited = [processes] {
            const uid_t own = 47611;  // a user with no other process
            struct rlimit limit = {processes, processes};
            return setgid(own) == 0 && setuid(own) == 0 && setrlimit(RLIMIT_NPROC, &limit) == 0;
        };
        for (const auto& [name, format] : {std::pair{"gz", Format::gzip}, std::pair{"xz", Format::xz},
                                           std::pair{"lzma", Format::lzma}, std::pair{"zst", Format::zstd}}) {
            SCOPED_TRACE(std::string(name) + ", processes " + std::to_string(processes));
            EXPECT_EQ(decodeInChild(dir / name, format, plain, limited), static_cast<int>(DecodeEnd::end));
        }
    }
}

TEST_F(Decode, WindowsWithoutTheMemory) {
    // Under an address space 48 MiB larger than the process: a 64 MiB xz
    // or lzma dictionary and a 128 MiB zstd window cannot be had (no
    // memory, not damage); 8 MiB ones can.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory takes no address space limit";
#endif
    struct Case {
        const char* name;
        const char* command;
        Format format;
        DecodeEnd end;
    };
    const Case cases[] = {
        {"xz -9", "xz -9 -c plain > a", Format::xz, DecodeEnd::noMemory},
        {"lzma -9", "xz --format=lzma -9 -c plain > a", Format::lzma, DecodeEnd::noMemory},
        {"zstd, a 128 MiB window", "zstd -q --long=27 -c < plain > a", Format::zstd, DecodeEnd::noMemory},
        {"xz -6", "xz -6 -c plain > a", Format::xz, DecodeEnd::end},
        {"zstd, an 8 MiB window", "zstd -q --long=23 -c < plain > a", Format::zstd, DecodeEnd::end},
    };
    const auto littleRoom = [] {
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) + (48 << 20);
        struct rlimit as = {limit, limit};
        return setrlimit(RLIMIT_AS, &as) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.command);
        const int status = decodeInChild(dir / "a", c.format, plain, littleRoom);
        EXPECT_EQ(status % 100, static_cast<int>(c.end));
        EXPECT_EQ(c.end == DecodeEnd::end ? status : status % 100, static_cast<int>(c.end)) << "(whole)";
    }
}

TEST_F(Bzip2Parallel, WholeFilesOnAnyNumberOfThreads) {
    writeFile(dir / "magic", magicInsideBlocks(350000));
    const std::string magic = contents(dir / "magic");
    struct Case {
        const char* name;
        const char* command;
        const std::string& expected;
    };
    const Case cases[] = {
        {"many blocks", "bzip2 -1 -c plain > a", plain},
        {"streams of other block sizes", "bzip2 -1 -c one > a && bzip2 -9 -c two >> a", plain},
        {"an empty stream first", "bzip2 -c < /dev/null > a && bzip2 -2 -c plain >> a", plain},
        {"other data after the stream", "bzip2 -1 -c one > a && printf 'trailing' >> a", one},
        {"the block magic inside every block", "bzip2 -1 -c magic > a", magic},
    };
    for (const Case& c : cases) {
        make(c.command);
        for (unsigned threads : {0u, 1u, 2u, 4u}) {  // 0: the calling thread alone
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            Decoded d = decodeOnThreads(dir / "a", threads);
            EXPECT_EQ(d.end, DecodeEnd::end);
            EXPECT_TRUE(d.data == c.expected) << d.data.size() << " bytes, not " << c.expected.size();
        }
    }
    // The crafted file's 4 blocks do hold the magic, each where no block
    // starts: 8 block magics, at any bit position, and the end mark.
    make("bzip2 -1 -c magic > a");
    EXPECT_EQ(magicsIn(contents(dir / "a")), 8u + 1);
}

TEST_F(Bzip2Parallel, WorkersDecodeEveryBlockThatHoldsNoMagic) {
    // Blocks with no magic inside are the workers' alone: the calling thread
    // only hands them on.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
        GTEST_SKIP() << "fewer than 2 CPUs to run on";
    make("bzip2 -1 -c plain > a");
    Bzip2Work work;
    Decoded d = decodeOnThreads(dir / "a", 4, std::string::npos, &work);
    EXPECT_EQ(d.end, DecodeEnd::end);
    EXPECT_TRUE(d.data == plain);
    EXPECT_EQ(work.workers, 4u);
    EXPECT_GE(work.blocks, 10u);
    EXPECT_EQ(magicsIn(contents(dir / "a")), work.blocks + 1) << "no magic inside a block";
    EXPECT_EQ(work.ownBlocks, 0u);
}

TEST_F(Bzip2Parallel, AWorkerRestsWhileTheSinkIsSlower) {
    // A sink far slower than the workers: one of them stops taking jobs
    // (tar gets its CPU), and the data are still whole and in order.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
        GTEST_SKIP() << "fewer than 2 CPUs to run on";
    make("bzip2 -1 -c plain > a");
    Bzip2Work work;
    Decoded d = decodeOnThreads(dir / "a", 4, std::string::npos, &work, 10000);
    EXPECT_EQ(d.end, DecodeEnd::end);
    EXPECT_TRUE(d.data == plain);
    EXPECT_EQ(work.workers, 4u);
    EXPECT_EQ(work.leastRunning, 3u);
}

TEST_F(Bzip2Parallel, StreamThatStartsJustBeforeAScanStep) {
    // The magics are looked for 1 MiB at a time: a stream whose "BZh"
    // starts 4 bytes before such a step has its first block's magic right
    // at it. Streams before it fill the first MiB exactly (noise, then
    // streams of one byte and empty ones); streams of many blocks follow.
    // The sink is slower than the decoders, which wait for it; on the
    // calling thread alone, the scan goes no further than it has to.
    make(
        "head -c 1030000 /dev/urandom > noise && bzip2 -9 -c noise > first && bzip2 -c < /dev/null > empty && "
        "printf x > x && bzip2 -c x > xs");
    const uint64_t target = (1 << 20) - 4, empty = sizeOf(dir / "empty"), x = sizeOf(dir / "xs");
    const uint64_t rest = target - sizeOf(dir / "first");
    ASSERT_LT(sizeOf(dir / "first"), target - empty * x);
    uint64_t xs = 0;
    while (xs < empty && (rest - xs * x) % empty != 0) xs++;
    ASSERT_LT(xs, empty) << "sizes " << empty << " and " << x << " have a common factor";
    std::string line = "cp first a && cp noise expected";
    for (uint64_t i = 0; i < xs; i++) line += " && cat xs >> a && cat x >> expected";
    for (uint64_t i = 0; i < (rest - xs * x) / empty; i++) line += " && cat empty >> a";
    make(line + " && test $(stat -c %s a) -eq " + std::to_string(target) +
         " && bzip2 -1 -c plain >> a && bzip2 -2 -c one >> a && cat plain one >> expected");
    const std::string expected = contents(dir / "expected");
    for (unsigned threads : {0u, 1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Decoded d = decodeOnThreads(dir / "a", threads, std::string::npos, nullptr, 2000);
        EXPECT_EQ(d.end, DecodeEnd::end);
        EXPECT_TRUE(d.data == expected) << d.data.size() << " bytes, not " << expected.size();
    }
}

TEST_F(Bzip2Parallel, DamagedFilesAreRefused) {
    // A byte changed inside a block fails its CRC; one changed in the
    // stream's CRC (the last 32 bits before the padding) fails that: both
    // damaged. A file cut inside a block, or "BZh" with no stream after it,
    // is cut. Nothing after the damage is handed on, and nothing of a block
    // that fails.
    struct Case {
        const char* name;
        const char* command;
        size_t atMost;  // bytes handed on at most
        DecodeEnd end;
    };
    const DecodeEnd damaged = DecodeEnd::damaged, cut = DecodeEnd::cut;
    // A header and nothing but block magics, each followed by 58 bytes of
    // noise: no block among them.
    std::string marks = "BZh9";
    uint32_t x = 1;
    for (int i = 0; i < 2048; i++) {
        marks += "1AY&SY";
        for (int j = 0; j < 58; j++) marks += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    }
    writeFile(dir / "marks", marks);
    const Case cases[] = {
        {"a block changed",
         "bzip2 -1 -c plain > a && s=$(stat -c %s a) && printf 'x' | dd of=a bs=1 seek=$((s/2)) conv=notrunc "
         "2>/dev/null",
         plain.size() - 1, damaged},
        {"the stream's CRC changed",
         "bzip2 -1 -c plain > a && s=$(stat -c %s a) && b=$(od -An -tu1 -j$((s-2)) -N1 a) && "
         "printf \"\\\\$(printf %o $((255-b)))\" | dd of=a bs=1 seek=$((s-2)) conv=notrunc 2>/dev/null",
         plain.size(), damaged},
        {"cut", "bzip2 -1 -c plain > b && head -c $(($(stat -c %s b)/2)) b > a", plain.size() - 1, cut},
        {"\"BZh\" and nothing more", "bzip2 -1 -c one > a && printf 'BZh' >> a", one.size(), cut},
        {"block magics and noise", "cp marks a", 0, damaged},
    };
    for (const Case& c : cases) {
        make(c.command);
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            Decoded d = decodeOnThreads(dir / "a", threads);
            EXPECT_EQ(d.end, c.end);
            EXPECT_LE(d.data.size(), c.atMost);
            EXPECT_EQ(d.data, plain.substr(0, d.data.size()));
        }
    }
}

TEST_F(Bzip2Parallel, CutAnywhereIsCut) {
    // A file of several blocks cut after its header, at every byte around
    // each magic (inside the block before it, the magic, the block's
    // header after it), and in the end mark: cut, never damaged, with the
    // blocks before the cut handed on, at most.
    make("bzip2 -1 -c one > a");
    const std::string file = contents(dir / "a");
    std::vector<size_t> cuts = {4, 5, 6, 9, 10, 11, 14, 20};
    for (size_t at : magicBytes(file))
        for (size_t n = at > 8 ? at - 8 : 4; n <= at + 16 && n < file.size(); n++) cuts.push_back(n);
    for (size_t n = file.size() - 12; n < file.size(); n++) cuts.push_back(n);
    ASSERT_GT(magicBytes(file).size(), 5u);
    for (size_t n : cuts) {
        writeFile(dir / "cut", file.substr(0, n));
        for (unsigned threads : {0u, 3u}) {
            SCOPED_TRACE(std::to_string(n) + " of " + std::to_string(file.size()) + " bytes, threads " +
                         std::to_string(threads));
            Decoded d = decodeOnThreads(dir / "cut", threads);
            EXPECT_EQ(d.end, DecodeEnd::cut);
            EXPECT_EQ(d.data, one.substr(0, d.data.size()));
        }
    }
}

TEST_F(Bzip2Parallel, NoThreadToBeMade) {
    // A user that may run no more processes than it does: no worker can be
    // made, and the calling thread decodes every block itself. (As a user
    // of the test's own, since the limit counts all of a user's processes.)
    make("bzip2 -1 -c plain > a");
    const int fd = open((dir / "a").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ChildRun run = runInChild([&] {
        const struct rlimit one = {1, 1};
        if (getuid() != 0 || setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) {
            report("no user of its own");
            return;
        }
        std::string data;
        DecodeEnd end = DecodeEnd::damaged;
        Bzip2Work work;
        const bool mapped = decodeBzip2Parallel(
            fd, 4,
            [&](const unsigned char* p, size_t n) {
                data.append(reinterpret_cast<const char*>(p), n);
                return true;
            },
            &end, &work);
        report(mapped && end == DecodeEnd::end && data == plain ? "whole" : "not whole");
        report(std::to_string(work.workers) + " workers");
        report(work.blocks > 0 && work.ownBlocks == work.blocks ? "every block its own" : "not every block its own");
    });
    close(fd);
    if (run.output == "no user of its own\n") GTEST_SKIP() << "not root: no user of the test's own to limit";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "whole\n0 workers\nevery block its own\n");
}

TEST_F(Bzip2Parallel, ReadWhereTheFileCannotBeMapped) {
    // A stream, then 128 MiB of other data (ignored), in a process with less
    // address space left than that: the download is read instead. (The
    // room left is for the reading decoder's threads, whose stacks the
    // sanitizers double.)
    make("bzip2 -1 -c plain > a && truncate -s +128M a");
    ChildRun run = runInChild([&] {
        if (!limitAddressSpace(96 << 20)) _exit(2);
        Decoded d = decode(dir / "a", Format::bzip2);
        report(std::to_string(static_cast<int>(d.end)) + (d.data == plain ? " whole" : " not whole"));
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::to_string(static_cast<int>(DecodeEnd::end)) + " whole\n");
}

TEST_F(Bzip2Parallel, SinkStopsTheDecoding) {
    make("bzip2 -1 -c plain > a");
    Decoded d = decodeOnThreads(dir / "a", 4, 1);
    EXPECT_EQ(d.end, DecodeEnd::stopped);
    EXPECT_LT(d.data.size(), plain.size());
    EXPECT_EQ(d.data, plain.substr(0, d.data.size()));
}
