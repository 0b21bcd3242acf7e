// Decoding downloads once into their plain tar stream, against files made
// by the real tools: every format back to the exact bytes, members and
// streams one after another, and where other data or a cut ends them.
#include "decode.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_dir.h"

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

Decoded decode(const std::string& path, Format format, size_t stopAfter = std::string::npos) {
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    Decoded d;
    d.end = decodeArchive(fd, format, [&](const unsigned char* p, size_t n) {
        d.data.append(reinterpret_cast<const char*>(p), n);
        return d.data.size() < stopAfter;
    });
    close(fd);
    return d;
}

class Decode : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"gzip", "bzip2", "xz", "zstd"})
            if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
        make("seq 1 300000 > plain && head -c 1000000 plain > one && tail -c +1000001 plain > two");
        plain = contents(dir / "plain");
        one = contents(dir / "one");
    }
    void make(const std::string& line) { ASSERT_EQ(system(("cd '" + dir.path() + "' && " + line).c_str()), 0) << line; }
    TempDir dir;
    std::string plain, one;
};

}  // namespace

TEST_F(Decode, WhatEachFileDecodesTo) {
    // Every format back to its exact bytes, members, streams and frames one
    // after another included; bytes that start no member or frame of the
    // format end it (nothing of them decoded as that format, nor handed on);
    // a cut or corrupt stream is damaged, with less than the whole.
    enum Expected { whole, firstPart, less };
    struct Case {
        const char* name;
        const char* command;
        Format format;
        DecodeEnd end;
        Expected data;
    };
    const DecodeEnd end = DecodeEnd::end, damaged = DecodeEnd::damaged;
    const Case cases[] = {
        {"plain", "cp plain a", Format::tar, end, whole},
        {"gzip", "gzip -c plain > a", Format::gzip, end, whole},
        {"gzip members", "gzip -c one > a && gzip -c two >> a", Format::gzip, end, whole},
        {"bzip2", "bzip2 -c plain > a", Format::bzip2, end, whole},
        {"bzip2 streams", "bzip2 -c one > a && bzip2 -c two >> a", Format::bzip2, end, whole},
        {"xz", "xz -c plain > a", Format::xz, end, whole},
        {"xz blocks", "xz -T2 --block-size=100000 -c plain > a", Format::xz, end, whole},
        {"xz streams", "xz -c one > a && xz -c two >> a", Format::xz, end, whole},
        {"lzma", "xz --format=lzma -c plain > a", Format::lzma, end, whole},
        {"zstd", "zstd -q -c plain > a", Format::zstd, end, whole},
        {"zstd streamed", "zstd -q -c < plain > a", Format::zstd, end, whole},
        {"zstd frames", "zstd -q -c one > a && zstd -q -c two >> a", Format::zstd, end, whole},
        {"gzip, then .Z", "gzip -c one > a && printf '\\037\\235\\220rest' >> a", Format::gzip, end, firstPart},
        {"bzip2, then gzip", "bzip2 -c one > a && gzip -c two >> a", Format::bzip2, end, firstPart},
        {"zstd, then gzip", "zstd -q -c one > a && gzip -c two >> a", Format::zstd, end, firstPart},
        {"zstd, then xz", "zstd -q -c one > a && xz -c two >> a", Format::zstd, end, firstPart},
        {"cut gzip", "gzip -c plain | head -c 20000 > a", Format::gzip, damaged, less},
        {"cut bzip2", "bzip2 -c plain | head -c 20000 > a", Format::bzip2, damaged, less},
        {"cut xz", "xz -c plain | head -c 20000 > a", Format::xz, damaged, less},
        {"cut lzma", "xz --format=lzma -c plain | head -c 20000 > a", Format::lzma, damaged, less},
        {"cut zstd", "zstd -q -c plain | head -c 20000 > a", Format::zstd, damaged, less},
        {"xz, then other data", "xz -c one > a && printf 'trailing' >> a", Format::xz, damaged, less},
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

TEST_F(Decode, TooMuchDecoderMemoryIsDamage) {
    // An lzma header that asks for a 1 GiB dictionary, more than allowed.
    make(
        "xz --format=lzma -c plain > a && printf '\\000\\000\\000\\100' | dd of=a bs=1 seek=1 conv=notrunc "
        "2>/dev/null");
    EXPECT_EQ(decode(dir / "a", Format::lzma).end, DecodeEnd::damaged);
}

TEST_F(Decode, SinkStopsTheDecoding) {
    make("gzip -c plain > a.gz");
    Decoded d = decode(dir / "a.gz", Format::gzip, 1);
    EXPECT_EQ(d.end, DecodeEnd::stopped);
    EXPECT_LT(d.data.size(), plain.size());
}
