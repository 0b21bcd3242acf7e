#include "expanded_size.h"

#include <bzlib.h>
#include <lzma.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <vector>

namespace {

const size_t chunk = 1 << 16;

// Reads up to n bytes at offset; returns how many were read (0 at the end or
// on an error).
size_t readAt(int fd, unsigned char* buf, size_t n, uint64_t offset) {
    ssize_t got = pread(fd, buf, n, static_cast<off_t>(offset));
    return got > 0 ? static_cast<size_t>(got) : 0;
}

uint64_t littleEndian(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

// One decompression pass that writes nothing. step(in, inLen, &used, out,
// outLen, &produced) decodes; it returns 1 at the end of the data, 0 to go
// on, -1 on damage.
using Step = std::function<int(const unsigned char*, size_t, size_t*, unsigned char*, size_t, size_t*)>;

void count(int fd, Expansion* e, const std::function<bool(uint64_t)>& enough, const Step& step) {
    std::vector<unsigned char> in(chunk), out(chunk);
    uint64_t offset = 0;
    size_t have = 0, at = 0;
    int idle = 0;  // steps in a row that neither took input nor gave output
    e->size = 0;
    for (;;) {
        if (at == have) {
            have = readAt(fd, in.data(), chunk, offset);
            offset += have;
            at = 0;
        }
        size_t used = 0, produced = 0;
        int r = step(in.data() + at, have - at, &used, out.data(), chunk, &produced);
        at += used;
        e->size += produced;
        idle = used == 0 && produced == 0 ? idle + 1 : 0;
        if (r < 0 || (r == 0 && have == 0 && idle > 0) || idle > 2) {
            e->damaged = true;  // corrupt, or the file ended inside the stream
            return;
        }
        if (r > 0) return;
        if (enough(e->size)) {
            e->complete = false;
            return;
        }
    }
}

void countGzip(int fd, Expansion* e, const std::function<bool(uint64_t)>& enough) {
    z_stream z = {};
    if (inflateInit2(&z, 15 + 32) != Z_OK) {
        e->damaged = true;
        return;
    }
    uint64_t consumed = 0;
    count(fd, e, enough, [&](const unsigned char* in, size_t inLen, size_t* used, unsigned char* out, size_t outLen,
                             size_t* produced) {
        z.next_in = const_cast<unsigned char*>(in);
        z.avail_in = static_cast<uInt>(inLen);
        z.next_out = out;
        z.avail_out = static_cast<uInt>(outLen);
        int r = inflate(&z, Z_NO_FLUSH);
        *used = inLen - z.avail_in;
        *produced = outLen - z.avail_out;
        consumed += *used;
        if (r == Z_STREAM_END) {
            // Another member may follow, as gzip -d reads them (it ignores
            // trailing zero bytes, and so does this).
            if (consumed >= e->fileSize) return 1;
            inflateReset(&z);
            return 0;
        }
        if (r == Z_BUF_ERROR && inLen == 0 && consumed >= e->fileSize) return -1;
        return r == Z_OK || r == Z_BUF_ERROR ? 0 : -1;
    });
    inflateEnd(&z);
}

void countBzip2(int fd, Expansion* e, const std::function<bool(uint64_t)>& enough) {
    bz_stream b = {};
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) {
        e->damaged = true;
        return;
    }
    uint64_t consumed = 0;
    count(fd, e, enough, [&](const unsigned char* in, size_t inLen, size_t* used, unsigned char* out, size_t outLen,
                             size_t* produced) {
        b.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        b.avail_in = static_cast<unsigned>(inLen);
        b.next_out = reinterpret_cast<char*>(out);
        b.avail_out = static_cast<unsigned>(outLen);
        int r = BZ2_bzDecompress(&b);
        *used = inLen - b.avail_in;
        *produced = outLen - b.avail_out;
        consumed += *used;
        if (r == BZ_STREAM_END) {
            if (consumed >= e->fileSize) return 1;
            BZ2_bzDecompressEnd(&b);  // concatenated streams, as bzip2 -d reads them
            b = {};
            return BZ2_bzDecompressInit(&b, 0, 0) == BZ_OK ? 0 : -1;
        }
        return r == BZ_OK ? 0 : -1;
    });
    BZ2_bzDecompressEnd(&b);
}

void countLzma(int fd, Expansion* e, const std::function<bool(uint64_t)>& enough, bool xz) {
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret init = xz ? lzma_stream_decoder(&s, lzmaMemoryLimit, LZMA_CONCATENATED)
                       : lzma_alone_decoder(&s, lzmaMemoryLimit);
    if (init != LZMA_OK) {
        e->damaged = true;
        return;
    }
    bool finishing = false;
    count(fd, e, enough, [&](const unsigned char* in, size_t inLen, size_t* used, unsigned char* out, size_t outLen,
                             size_t* produced) {
        s.next_in = in;
        s.avail_in = inLen;
        s.next_out = out;
        s.avail_out = outLen;
        if (inLen == 0) finishing = true;
        lzma_ret r = lzma_code(&s, finishing ? LZMA_FINISH : LZMA_RUN);
        *used = inLen - s.avail_in;
        *produced = outLen - s.avail_out;
        if (r == LZMA_STREAM_END) return 1;
        if (r == LZMA_OK) return 0;
        return -1;
    });
    lzma_end(&s);
}

void countZstd(int fd, Expansion* e, const std::function<bool(uint64_t)>& enough) {
    ZSTD_DStream* z = ZSTD_createDStream();
    if (!z) {
        e->damaged = true;
        return;
    }
    size_t lastHint = 1;
    count(fd, e, enough, [&](const unsigned char* in, size_t inLen, size_t* used, unsigned char* out, size_t outLen,
                             size_t* produced) {
        ZSTD_inBuffer input = {in, inLen, 0};
        ZSTD_outBuffer output = {out, outLen, 0};
        size_t r = ZSTD_decompressStream(z, &output, &input);
        *used = input.pos;
        *produced = output.pos;
        if (ZSTD_isError(r)) return -1;
        if (input.pos > 0 || output.pos > 0) lastHint = r;  // 0: a frame ended and is flushed
        if (inLen == 0 && output.pos == 0) return lastHint == 0 ? 1 : -1;  // the file ended: inside a frame?
        return 0;
    });
    ZSTD_freeDStream(z);
}

// The xz index: the exact size, without decompressing. False when it cannot
// be read (a truncated or damaged file).
bool xzIndexSize(int fd, Expansion* e) {
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_index* index = nullptr;
    if (lzma_file_info_decoder(&s, &index, lzmaMemoryLimit, e->fileSize) != LZMA_OK) return false;
    std::vector<unsigned char> buf(chunk);
    uint64_t offset = 0;
    bool found = false;
    for (int rounds = 0; rounds < 1 << 20; rounds++) {
        size_t got = readAt(fd, buf.data(), chunk, offset);
        s.next_in = buf.data();
        s.avail_in = got;
        lzma_ret r = lzma_code(&s, got ? LZMA_RUN : LZMA_FINISH);
        if (r == LZMA_SEEK_NEEDED) {
            offset = s.seek_pos;
            continue;
        }
        if (r == LZMA_STREAM_END) {
            e->size = lzma_index_uncompressed_size(index);
            found = true;
            break;
        }
        if (r != LZMA_OK || got == 0) break;
        offset += got;
    }
    if (index) lzma_index_end(index, nullptr);
    lzma_end(&s);
    return found;
}

// The content sizes of all zstd frames, walked over the mapped file (only
// the frame and block headers are read). False when a frame lacks one, is
// damaged, or the file cannot be mapped.
bool zstdFrameSizes(int fd, Expansion* e) {
    if (e->fileSize == 0) return false;
    void* map = mmap(nullptr, e->fileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return false;
    const unsigned char* p = static_cast<const unsigned char*>(map);
    uint64_t total = 0, offset = 0;
    bool known = true;
    while (known && offset < e->fileSize) {
        // Skippable frames report a content size of 0.
        unsigned long long content = ZSTD_getFrameContentSize(p + offset, e->fileSize - offset);
        size_t frame = ZSTD_findFrameCompressedSize(p + offset, e->fileSize - offset);
        known = content != ZSTD_CONTENTSIZE_UNKNOWN && content != ZSTD_CONTENTSIZE_ERROR && !ZSTD_isError(frame) &&
                frame > 0;
        total += known ? content : 0;
        offset += known ? frame : 0;
    }
    munmap(map, e->fileSize);
    if (known) e->size = total;
    return known;
}

}  // namespace

const char* compressionName(Compression compression) {
    switch (compression) {
    case Compression::gzip: return "gzip";
    case Compression::bzip2: return "bzip2";
    case Compression::xz: return "xz";
    case Compression::lzma: return "lzma";
    case Compression::zstd: return "zstd";
    case Compression::none: break;
    }
    return "";
}

Compression compressionOf(const unsigned char* h, size_t n) {
    if (n >= 3 && h[0] == 0x1f && h[1] == 0x8b && h[2] == 8) return Compression::gzip;
    if (n >= 4 && h[0] == 'B' && h[1] == 'Z' && h[2] == 'h' && h[3] >= '1' && h[3] <= '9') return Compression::bzip2;
    if (n >= 6 && memcmp(h, "\xfd" "7zXZ\0", 6) == 0) return Compression::xz;
    if (n >= 4 && memcmp(h, "\x28\xb5\x2f\xfd", 4) == 0) return Compression::zstd;
    // lzma alone: the properties byte of the usual settings and a dictionary
    // size below 16 MiB, as GNU tar recognises it.
    if (n >= 13 && h[0] == 0x5d && h[1] == 0 && h[2] == 0) return Compression::lzma;
    return Compression::none;
}

Expansion expandedSize(int fd, const std::function<bool(uint64_t)>& enough) {
    Expansion e;
    struct stat st;
    if (fstat(fd, &st) != 0) return e;
    e.fileSize = e.size = static_cast<uint64_t>(st.st_size);
    unsigned char head[13] = {};
    size_t n = readAt(fd, head, sizeof head, 0);
    e.compression = S_ISREG(st.st_mode) ? compressionOf(head, n) : Compression::none;
    switch (e.compression) {
    case Compression::none: return e;
    case Compression::xz:
        if (xzIndexSize(fd, &e)) return e;
        countLzma(fd, &e, enough, true);
        break;
    case Compression::zstd:
        if (zstdFrameSizes(fd, &e)) return e;
        countZstd(fd, &e, enough);
        break;
    case Compression::lzma: {
        uint64_t declared = littleEndian(head + 5, 8);
        if (declared != UINT64_MAX) {
            e.size = declared;
            return e;
        }
        countLzma(fd, &e, enough, false);
        break;
    }
    case Compression::gzip: {
        unsigned char trailer[4];
        if (e.fileSize >= 18 && readAt(fd, trailer, 4, e.fileSize - 4) == 4 && enough(littleEndian(trailer, 4))) {
            e.size = littleEndian(trailer, 4);  // at least the last member
            e.complete = false;
            return e;
        }
        countGzip(fd, &e, enough);
        break;
    }
    case Compression::bzip2: countBzip2(fd, &e, enough); break;
    }
    if (e.damaged && e.size < e.fileSize) e.size = e.fileSize;
    return e;
}
