// The stream tar reads, composed from the download's: which members it
// holds and how, what makes the download damaged, and what the members are
// counted as, on streams built header by header.
#include "installer/archive/tar_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void setChecksum(std::string* b) {
    memset(&(*b)[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : *b) sum += c;
    snprintf(&(*b)[148], 8, "%06o", sum);
}

// A ustar header block for a member, its checksum filled in.
std::string header(const std::string& name, char type, uint64_t size, unsigned mode = 0644,
                   const std::string& link = "", uint64_t mtime = 1000) {
    std::string b(tarBlock, '\0');
    memcpy(&b[0], name.data(), std::min<size_t>(name.size(), 100));
    snprintf(&b[100], 8, "%07o", mode);
    snprintf(&b[124], 12, "%011llo", static_cast<unsigned long long>(size));
    snprintf(&b[136], 12, "%011llo", static_cast<unsigned long long>(mtime));
    b[156] = type;
    memcpy(&b[157], link.data(), std::min<size_t>(link.size(), 100));
    memcpy(&b[257], "ustar", 6);
    memcpy(&b[263], "00", 2);
    setChecksum(&b);
    return b;
}

std::string padded(const std::string& data) {
    return data + std::string((tarBlock - data.size() % tarBlock) % tarBlock, '\0');
}

std::string member(const std::string& name, char type, const std::string& data = "") {
    return header(name, type, data.size()) + padded(data);
}

std::string record(const std::string& key, const std::string& value) {
    std::string payload = " " + key + "=" + value + "\n";
    size_t len = payload.size() + 1;
    while (std::to_string(len).size() + payload.size() > len) len++;
    return std::to_string(len) + payload;
}

// Pax extended headers whose records are records.
std::string pax(const std::string& records) { return member("././@PaxHeader", 'x', records); }
std::string global(const std::string& records) { return member("pax_global_header", 'g', records); }

const std::string end(2 * tarBlock, '\0');

// Runs the stream through a filter in pieces of the given length.
std::string filtered(TarFilter* f, const std::string& stream, size_t piece) {
    std::string out;
    f->out = [&](const char* p, size_t n) { out.append(p, n); };
    for (size_t at = 0; at < stream.size() && f->state == TarState::more; at += piece)
        filterTar(f, reinterpret_cast<const unsigned char*>(stream.data()) + at, std::min(piece, stream.size() - at));
    return out;
}

uint64_t octal(const std::string& b, size_t at, size_t len) { return std::stoull(b.substr(at, len), nullptr, 8); }

// What tar makes of a composed stream: one line a member, "TYPE NAME[ ->
// LINK] MODE SIZE@MTIME", the data checked to be whole; "end" for the
// closing zero blocks. Only what the composer writes is read: ustar and
// its "x" records.
std::string listing(const std::string& s) {
    std::string lines, path, link, size, mtime;
    size_t at = 0;
    while (at + tarBlock <= s.size()) {
        std::string b = s.substr(at, tarBlock);
        at += tarBlock;
        if (b == std::string(tarBlock, '\0')) {
            lines += s.substr(at - tarBlock) == end ? "end" : "zero block not at the end";
            break;
        }
        if (!isTarHeader(reinterpret_cast<const unsigned char*>(b.data()))) return lines + "bad header";
        uint64_t n = octal(b, 124, 12);
        if (b[156] == 'x') {
            std::string records = s.substr(at, n);
            at += (n + tarBlock - 1) / tarBlock * tarBlock;
            for (size_t r = 0; r < records.size();) {
                size_t blank = records.find(' ', r), len = std::stoul(records.substr(r, blank - r));
                std::string kv = records.substr(blank + 1, r + len - blank - 2);
                std::string key = kv.substr(0, kv.find('=')), value = kv.substr(kv.find('=') + 1);
                (key == "path" ? path : key == "linkpath" ? link : key == "size" ? size : mtime) = value;
                r += len;
            }
            continue;
        }
        if (path.empty()) path = b.substr(0, strnlen(&b[0], 100));
        if (link.empty()) link = b.substr(157, strnlen(&b[157], 100));
        if (size.empty()) size = std::to_string(n);
        if (mtime.empty()) mtime = std::to_string(octal(b, 136, 12));
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(octal(b, 100, 8)));
        lines += std::string(1, b[156]) + " " + path + (link.empty() ? "" : " -> " + link) + " " + mode + " " + size +
                 "@" + mtime + "\n";
        at += (std::stoull(size) + tarBlock - 1) / tarBlock * tarBlock;
        path.clear(), link.clear(), size.clear(), mtime.clear();
    }
    return lines;
}

struct Case {
    const char* name;
    std::string stream, expected;
    TarState state;
};

void expectListings(const Case* begin, const Case* finish) {
    for (const Case* c = begin; c != finish; c++) {
        for (size_t piece : {1u, 7u, 512u, 100000u}) {
            SCOPED_TRACE(std::string(c->name) + ", in pieces of " + std::to_string(piece));
            TarFilter f;
            std::string out = filtered(&f, c->stream, piece);
            EXPECT_EQ(listing(out), c->expected);
            EXPECT_EQ(f.state, c->state);
            EXPECT_FALSE(f.refused);
        }
    }
}

}  // namespace

TEST(TarStream, WhatTarGets) {
    const std::string file = member("a", '0', "hello"), dir = member("d/", '5'), link = member("l", '2');
    const std::string hard = header("h", '1', 0, 0644, "a");
    const Case cases[] = {
        {"the four kinds", file + dir + header("l", '2', 0, 0777, "a") + hard + end,
         "0 a 0644 5@1000\n5 d 0744 0@1000\n2 l -> a 0755 0@1000\n1 h -> a 0644 0@1000\nend", TarState::ended},
        {"regular kinds as '0', a regular name ending in / as a directory",
         header("n", '\0', 1) + padded("n") + header("c", '7', 1) + padded("c") + header("old/", '\0', 0) + end,
         "0 n 0644 1@1000\n0 c 0644 1@1000\n5 old 0744 0@1000\nend", TarState::ended},
        {"devices and FIFOs dropped with their extended headers",
         file + pax(record("path", "x")) + member("dev", '3') + member("blk", '4') +
             member("././@LongLink", 'L', "fifo-long-name") + member("fifo", '6') + dir + end,
         "0 a 0644 5@1000\n5 d 0744 0@1000\nend", TarState::ended},
        {"up to the first zero block, ended whole", file + std::string(tarBlock, '\0') + dir + end,
         "0 a 0644 5@1000\nend", TarState::ended},
        {"nothing from a block that is no header", file + std::string(tarBlock, 'x') + dir + end, "0 a 0644 5@1000\n",
         TarState::damaged},
        {"modes without the group and other write bits",
         header("w", '0', 0, 0666) + header("x", '0', 0, 04777) + header("wd", '5', 0, 0777) + end,
         "0 w 0644 0@1000\n0 x 4755 0@1000\n5 wd 0755 0@1000\nend", TarState::ended},
        {"names as tar makes them",
         member("/abs", '0') + member("./dot", '0') + member("a//b/./c", '0') + member("./", '5') + member("//", '5') +
             header("h", '1', 0, 0644, "/a//b") + end,
         "0 abs 0644 0@1000\n0 dot 0644 0@1000\n0 a/b/c 0644 0@1000\n1 h -> a/b 0644 0@1000\nend", TarState::ended},
    };
    expectListings(std::begin(cases), std::end(cases));
}

// What tar could not make is not let through: a hard link to a member that
// was dropped, whatever the names' spelling, unless a member kept under the
// name took it back; tar alone would make the link a special file too.
TEST(TarStream, HardLinksToDroppedMembersDropped) {
    const std::string file = member("a", '0', "x"), kept = "0 a 0644 1@1000\n";
    const Case cases[] = {
        {"to a FIFO, a character and a block device",
         file + member("./p", '6') + header("hp", '1', 0, 0644, "p") + member("c", '3') +
             header("hc", '1', 0, 0644, "./c") + member("b", '4') + header("hb", '1', 0, 0644, "/b//") + end,
         kept + "end", TarState::ended},
        {"a link to a dropped link",
         file + member("p", '6') + header("h", '1', 0, 0644, "p") + header("h2", '1', 0, 0644, "./h") + end,
         kept + "end", TarState::ended},
        {"a name a kept member took back",
         member("p", '6') + file + header("p", '1', 0, 0644, "a") + header("h", '1', 0, 0644, "p") + end,
         kept + "1 p -> a 0644 0@1000\n1 h -> p 0644 0@1000\nend", TarState::ended},
        {"a name whose last member was dropped",
         file + member("x", '0', "y") + member("x", '6') + header("h", '1', 0, 0644, "x") +
             header("ha", '1', 0, 0644, "a") + end,
         kept + "0 x 0644 1@1000\n1 ha -> a 0644 0@1000\nend", TarState::ended},
    };
    expectListings(std::begin(cases), std::end(cases));
    // Counted as the member they link to: in the stream's bytes only.
    TarFilter f;
    const std::string stream = file + member("p", '6') + header("h", '1', 0, 0644, "p") + end;
    filtered(&f, stream, 512);
    EXPECT_EQ(f.fed.entries, 1u);
    EXPECT_EQ(f.total.entries, 1u);
    EXPECT_EQ(f.fed.blocks, 2u);
    EXPECT_EQ(f.fed.bytes, stream.size());
}

// Every directory its owner can enter and list, whatever the member's mode;
// the owner's write right stays as the member gives it.
TEST(TarStream, DirectoriesTheirOwnerCanEnter) {
    const Case cases[] = {
        {"modes 0000, 0200, 0555 and 02750, a regular member named as a directory",
         header("closed", '5', 0, 0) + header("written", '5', 0, 0200) + header("read", '5', 0, 0555) +
             header("shared", '5', 0, 02750) + header("name/", '0', 0, 0644) + end,
         "5 closed 0500 0@1000\n5 written 0700 0@1000\n5 read 0555 0@1000\n5 shared 2750 0@1000\n"
         "5 name 0744 0@1000\nend",
         TarState::ended},
    };
    expectListings(std::begin(cases), std::end(cases));
}

// Sizes that tar does not read as data: what follows is members, which
// tar gets as drovel counted them.
TEST(TarStream, DataOnlyForRegularFiles) {
    const std::string inside = member("inside1", '0', "1") + member("inside2", '0', "2");
    const Case cases[] = {
        {"a symbolic link with a size", header("l", '2', 2 * tarBlock, 0777, "t") + inside + end,
         "2 l -> t 0755 0@1000\n0 inside1 0644 1@1000\n0 inside2 0644 1@1000\nend", TarState::ended},
        {"a directory with a size", header("d", '5', 2 * tarBlock) + inside + end,
         "5 d 0744 0@1000\n0 inside1 0644 1@1000\n0 inside2 0644 1@1000\nend", TarState::ended},
        {"a hard link and a FIFO with sizes",
         header("h", '1', 2 * tarBlock, 0644, "inside1") + header("f", '6', 2 * tarBlock) + inside + end,
         "1 h -> inside1 0644 0@1000\n0 inside1 0644 1@1000\n0 inside2 0644 1@1000\nend", TarState::ended},
        {"a global size of 0 over the ustar size",
         global(record("size", "0")) + header("outer", '0', 2 * tarBlock) + inside + end,
         "0 outer 0644 0@1000\n0 inside1 0644 0@1000\n", TarState::damaged},
        {"a pax size over the header's",
         pax(record("size", "1000000")) + header("big", '0', 0) + padded(std::string(1000000, 'z')) + member("a", '0') +
             end,
         "0 big 0644 1000000@1000\n0 a 0644 0@1000\nend", TarState::ended},
    };
    expectListings(std::begin(cases), std::end(cases));
}

TEST(TarStream, ExtendedHeadersApplied) {
    const std::string longName(300, 'n'), longLink(200, 'k');
    const Case cases[] = {
        {"GNU long names",
         member("././@LongLink", 'L', longName) + member("././@LongLink", 'K', longLink) + header("cut", '2', 0) + end,
         "2 " + longName + " -> " + longLink + " 0644 0@1000\nend", TarState::ended},
        {"pax over GNU over ustar",
         member("././@LongLink", 'L', "gnu") + pax(record("path", "pax")) + member("ustar", '0') + end,
         "0 pax 0644 0@1000\nend", TarState::ended},
        {"global records for every later member, own records over them, an empty one takes the field back",
         global(record("mtime", "7") + record("comment", "c0ffee")) + member("a", '0') + pax(record("mtime", "8")) +
             member("b", '0') + pax(record("mtime", "")) + member("c", '0') + global(record("mtime", "")) +
             member("d", '0') + end,
         "0 a 0644 0@7\n0 b 0644 0@8\n0 c 0644 0@1000\n0 d 0644 0@1000\nend", TarState::ended},
        {"times the ustar field cannot hold",
         pax(record("mtime", "1.5")) + member("frac", '0') + pax(record("mtime", "-3")) + member("neg", '0') +
             pax(record("mtime", "99999999999")) + member("far", '0') + pax(record("mtime", "12.000")) +
             member("whole", '0') + end,
         "0 frac 0644 0@1.5\n0 neg 0644 0@-3\n0 far 0644 0@99999999999\n0 whole 0644 0@12\nend", TarState::ended},
        {"the ustar prefix",
         [] {
             std::string h = header("name", '0', 0);
             memcpy(&h[345], "prefix/dir", 10);
             setChecksum(&h);
             return h + end;
         }(),
         "0 prefix/dir/name 0644 0@1000\nend", TarState::ended},
    };
    expectListings(std::begin(cases), std::end(cases));
}

TEST(TarStream, DamagedArchives) {
    const std::string before = member("before", '0', "b"), listed = "0 before 0644 1@1000\n";
    const std::string limit(extendedHeaderLimit - 20, 'c');
    const Case cases[] = {
        {"a .. component", before + member("a/../b", '0') + end, listed, TarState::damaged},
        {"a hard link to a .. component", before + header("h", '1', 0, 0644, "../x") + end, listed, TarState::damaged},
        {"a NUL in a pax path", before + pax(record("path", std::string("a\0b", 3))) + member("x", '0') + end, listed,
         TarState::damaged},
        {"a NUL in a pax link target",
         before + pax(record("linkpath", std::string("a\0b", 3))) + header("l", '2', 0) + end, listed,
         TarState::damaged},
        {"malformed pax records", before + pax("8 path=x\n") + member("x", '0') + end, listed, TarState::damaged},
        {"a pax sparse file", before + pax(record("GNU.sparse.major", "1")) + member("x", '0') + end, listed,
         TarState::damaged},
        {"a global pax sparse record", before + global(record("GNU.sparse.major", "1")) + member("x", '0') + end,
         listed, TarState::damaged},
        {"an extended header past the limit",
         before + pax(record("comment", limit + std::string(40, 'c'))) + member("x", '0') + end, listed,
         TarState::damaged},
        {"a regular file named as a directory with data", before + member("d/", '0', "data") + end, listed,
         TarState::damaged},
    };
    expectListings(std::begin(cases), std::end(cases));
    for (char type : {'S', 'M', 'V', 'D', 'N', 'A', '8', 'z'}) {
        SCOPED_TRACE(std::string("kind ") + type);
        TarFilter f;
        EXPECT_EQ(listing(filtered(&f, before + member("odd", type) + end, 512)), listed);
        EXPECT_EQ(f.state, TarState::damaged);
    }
    TarFilter f;
    EXPECT_EQ(listing(filtered(&f, pax(record("comment", limit)) + before + end, 4096)), listed + "end")
        << "up to the limit is not damaged";
    // Global sparse records given again, then taken back, govern nothing.
    TarFilter g;
    const std::string sparse = record("GNU.sparse.major", "1") + record("GNU.sparse.minor", "0");
    EXPECT_EQ(
        listing(filtered(&g,
                         global(sparse + record("GNU.sparse.major", "2")) +
                             global(record("GNU.sparse.major", "") + record("GNU.sparse.minor", "")) + before + end,
                         512)),
        listed + "end");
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

// tar makes every parent that no member names: one inode and one block
// each, the first time a path needs it.
TEST(TarStream, CountsTheParentsTarMakes) {
    struct Case {
        const char* name;
        std::string stream;
        uint64_t entries, blocks;
    };
    const Case cases[] = {
        {"three parents made once", member("a/b/c/f", '0') + member("a/b/c/g", '0') + member("a/b/h", '0'), 6, 4},
        {"a parent that a member made", member("a/", '5') + member("a/f", '0'), 2, 2},
        {"a parent made before its member", member("a/f", '0') + member("a", '5'), 3, 3},
        {"names as tar makes them", member("./a/f", '0') + member("/a//g", '0') + member("a/./h", '0'), 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarFilter f;
        filtered(&f, c.stream + end, 512);
        EXPECT_EQ(f.fed.entries, c.entries);
        // one block each for the directories, and one for every 16 entries
        EXPECT_EQ(f.fed.blocks, c.blocks);
    }
    // 8 members each under 900 directories that no member names.
    std::string deep;
    for (int m = 0; m < 8; m++) {
        std::string path = "m" + std::to_string(m);
        for (int d = 0; d < 900; d++) path += "/d";
        deep += pax(record("path", path + "/f")) + member("f", '0');
    }
    TarFilter f;
    filtered(&f, deep + end, 4096);
    EXPECT_EQ(f.state, TarState::ended);
    EXPECT_EQ(f.fed.entries, 8u * 902);
    EXPECT_EQ(f.fed.blocks, 8u * 901 + (8u * 902 + 15) / 16);
}

// GNU tar writes the size of a member of 8 GiB or more in base 256 (0x80,
// then the number big-endian): read as such, not taken for a damaged header.
TEST(TarStream, SizesInBase256) {
    const std::string data(5000, 'z');
    std::string h = header("big", '0', 0);
    h[124] = static_cast<char>(0x80);
    memset(&h[125], 0, 11);
    for (int i = 0; i < 8; i++) h[135 - i] = static_cast<char>((uint64_t{data.size()} >> (8 * i)) & 0xff);
    setChecksum(&h);
    const std::string stream = h + padded(data) + member("after", '0', "a") + end;
    TarFilter f;
    std::string out = filtered(&f, stream, 700);
    EXPECT_EQ(f.state, TarState::ended);
    EXPECT_EQ(listing(out), "0 big 0644 5000@1000\n0 after 0644 1@1000\nend");
    EXPECT_NE(out.find(data), std::string::npos);
    EXPECT_EQ(f.fed.entries, 2u) << "the member after it is found where the size says";
    EXPECT_FALSE(tarStreamCut(f));
}

TEST(TarStream, RefusedMemberAndAllAfterItAreOnlyCounted) {
    const std::string small = member("small", '0', "s"), big = member("big", '0', std::string(10000, 'b'));
    TarFilter f;
    f.admit = [](const TarCount& c) { return c.bytes <= 5000; };
    std::string out = filtered(&f, small + big + small + end, 300);
    EXPECT_EQ(listing(out), "0 small 0644 1@1000\n") << "up to the member before the refused one";
    EXPECT_EQ(out.size(), small.size());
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
    EXPECT_EQ(out.size(), cut.size());
    EXPECT_EQ(f.total.bytes, big.size()) << "as declared, though not all arrived";
    TarFilter g;
    filtered(&g, pax(record("path", "p")), 512);
    EXPECT_TRUE(tarStreamCut(g)) << "an extended header with no member";
}

// The composed stream read again is the same stream: what drovel writes
// says what it counted, in full.
TEST(TarStream, ComposedStreamsReadAgainAsThemselves) {
    const std::string stream = member("././@LongLink", 'L', std::string(300, 'n')) + member("x", '0', "data") +
                               pax(record("linkpath", std::string(150, 't')) + record("mtime", "5.25")) +
                               header("l", '2', 0) + header("h", '1', 0, 0644, "n") + member("d/", '5') + end;
    TarFilter once, twice;
    std::string out = filtered(&once, stream, 512);
    EXPECT_EQ(filtered(&twice, out, 512), out);
    EXPECT_EQ(twice.fed.entries, once.fed.entries);
    EXPECT_EQ(twice.fed.blocks, once.fed.blocks);
}

TEST(TarStream, HeaderChecksums) {
    std::string h = header("a", '0', 5);
    EXPECT_TRUE(isTarHeader(reinterpret_cast<const unsigned char*>(h.data())));
    h[0] = 'b';
    EXPECT_FALSE(isTarHeader(reinterpret_cast<const unsigned char*>(h.data())));
    std::string zeros(tarBlock, '\0');
    EXPECT_FALSE(isTarHeader(reinterpret_cast<const unsigned char*>(zeros.data())));
}
