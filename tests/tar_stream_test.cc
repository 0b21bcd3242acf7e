// The tar stream on its way to tar: what is let through, what is dropped,
// where it ends, and what the members are counted as, on streams built
// header by header.
#include "tar_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A ustar header block for a member, its checksum filled in.
std::string header(const std::string& name, char type, uint64_t size) {
    std::string b(tarBlock, '\0');
    memcpy(&b[0], name.data(), name.size());
    snprintf(&b[100], 8, "%07o", 0644);
    snprintf(&b[124], 12, "%011llo", static_cast<unsigned long long>(size));
    b[156] = type;
    memcpy(&b[257], "ustar", 6);
    memcpy(&b[263], "00", 2);
    memset(&b[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : b) sum += c;
    snprintf(&b[148], 8, "%06o", sum);
    return b;
}

std::string padded(const std::string& data) {
    return data + std::string((tarBlock - data.size() % tarBlock) % tarBlock, '\0');
}

std::string member(const std::string& name, char type, const std::string& data = "") {
    return header(name, type, data.size()) + padded(data);
}

// A pax extended header whose records are records.
std::string pax(const std::string& records) { return member("././@PaxHeader", 'x', records); }

const std::string end(2 * tarBlock, '\0');

// Runs the stream through a filter in pieces of the given length.
std::string filtered(TarFilter* f, const std::string& stream, size_t piece) {
    std::string out;
    f->out = [&](const char* p, size_t n) { out.append(p, n); };
    for (size_t at = 0; at < stream.size() && f->state == TarState::more; at += piece)
        filterTar(f, reinterpret_cast<const unsigned char*>(stream.data()) + at, std::min(piece, stream.size() - at));
    return out;
}

}  // namespace

TEST(TarStream, WhatTarGets) {
    const std::string file = member("a", '0', "hello"), dir = member("d/", '5'), link = member("l", '2');
    const std::string device = member("dev", '3'), block = member("blk", '4'), fifo = member("fifo", '6');
    struct Case {
        const char* name;
        std::string stream, expected;
        TarState state;
    };
    const Case cases[] = {
        {"members as they are", file + dir + link + end, file + dir + link + end, TarState::ended},
        {"devices and FIFOs dropped with their extended headers",
         file + pax("11 path=x\n") + device + block + member("././@LongLink", 'L', "fifo-long-name") + fifo + dir + end,
         file + dir + end, TarState::ended},
        {"up to the first zero block, ended whole", file + std::string(tarBlock, '\0') + dir + end, file + end,
         TarState::ended},
        {"nothing from a block that is no header", file + std::string(tarBlock, 'x') + dir + end, file,
         TarState::damaged},
        {"a pax size that overrides the header's",
         pax("16 size=1000000\n") + header("big", '0', 0) + padded(std::string(1000000, 'z')) + file + end,
         pax("16 size=1000000\n") + header("big", '0', 0) + padded(std::string(1000000, 'z')) + file + end,
         TarState::ended},
    };
    for (const Case& c : cases) {
        for (size_t piece : {1u, 7u, 512u, 100000u}) {
            SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(piece));
            TarFilter f;
            std::string out = filtered(&f, c.stream, piece);
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(f.state, c.state);
            EXPECT_EQ(f.fed.bytes, out.size());
            EXPECT_FALSE(f.refused);
        }
    }
}

TEST(TarStream, CountsWhatMembersCostOnDisk) {
    TarFilter f;
    f.blockSize = 4096;
    std::string stream = member("d/", '5') + member("empty", '0') + member("one", '0', "x") +
                         member("two", '0', std::string(4097, 'y')) + member("l", '2') + end;
    filtered(&f, stream, 512);
    EXPECT_EQ(f.fed.entries, 5u);
    // 1 (directory) + 0 + 1 + 2 + 1 (link), and one block for the first 16 entries.
    EXPECT_EQ(f.fed.blocks, 6u);
    EXPECT_EQ(f.total.bytes, stream.size());
    EXPECT_TRUE(!tarStreamCut(f));
}

// GNU tar writes the size of a member of 8 GiB or more in base 256 (0x80,
// then the number big-endian): read as such, not taken for a damaged header.
TEST(TarStream, SizesInBase256) {
    const std::string data(5000, 'z');
    std::string h = header("big", '0', 0);
    h[124] = static_cast<char>(0x80);
    memset(&h[125], 0, 11);
    for (int i = 0; i < 8; i++) h[135 - i] = static_cast<char>((uint64_t{data.size()} >> (8 * i)) & 0xff);
    memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    snprintf(&h[148], 8, "%06o", sum);
    const std::string stream = h + padded(data) + member("after", '0', "a") + end;
    TarFilter f;
    std::string out = filtered(&f, stream, 700);
    EXPECT_EQ(f.state, TarState::ended);
    EXPECT_EQ(out.substr(0, stream.size() - end.size()), stream.substr(0, stream.size() - end.size()));
    EXPECT_EQ(f.fed.entries, 2u) << "the member after it is found where the size says";
    EXPECT_FALSE(tarStreamCut(f));
}

TEST(TarStream, RefusedMemberAndAllAfterItAreOnlyCounted) {
    const std::string small = member("small", '0', "s"), big = member("big", '0', std::string(10000, 'b'));
    TarFilter f;
    f.admit = [](const TarCount& c) { return c.bytes <= 5000; };
    std::string out = filtered(&f, small + big + small + end, 300);
    EXPECT_EQ(out, small) << "up to the member before the refused one";
    EXPECT_TRUE(f.refused);
    EXPECT_EQ(f.state, TarState::ended) << "the rest is read to its end";
    EXPECT_EQ(f.fed.entries, 1u);
    EXPECT_EQ(f.total.entries, 3u);
    EXPECT_EQ(f.total.bytes, (small + big + small + end).size());
}

TEST(TarStream, CutStreamsHoldWhatTheirHeadersDeclare) {
    const std::string big = member("big", '0', std::string(10000, 'b'));
    TarFilter f;
    std::string cut = big.substr(0, 3000);
    std::string out = filtered(&f, cut, 1000);
    EXPECT_TRUE(tarStreamCut(f));
    EXPECT_EQ(out, cut);
    EXPECT_EQ(f.total.bytes, big.size()) << "as declared, though not all arrived";
}

TEST(TarStream, HeaderChecksums) {
    std::string h = header("a", '0', 5);
    EXPECT_TRUE(isTarHeader(reinterpret_cast<const unsigned char*>(h.data())));
    h[0] = 'b';
    EXPECT_FALSE(isTarHeader(reinterpret_cast<const unsigned char*>(h.data())));
    std::string zeros(tarBlock, '\0');
    EXPECT_FALSE(isTarHeader(reinterpret_cast<const unsigned char*>(zeros.data())));
}
