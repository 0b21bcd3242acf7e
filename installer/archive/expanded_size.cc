#include "installer/archive/expanded_size.h"

#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "installer/archive/codecs.h"
#include "installer/archive/decode.h"
#include "installer/archive/mapping.h"
#include "installer/archive/tar_stream.h"

namespace {

const uint64_t likelyRatio = 5;
const size_t xzHeaderSize = LZMA_STREAM_HEADER_SIZE;  // the header and the footer alike

uint64_t littleEndian(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

uint64_t times(uint64_t n, uint64_t factor) { return n > UINT64_MAX / factor ? UINT64_MAX : n * factor; }

bool addTo(uint64_t* total, uint64_t n) {
    if (n > UINT64_MAX - *total) return false;
    *total += n;
    return true;
}

const size_t windowSize = 1 << 16;  // read at a time where the file is not mapped

// The archive's bytes: through its mapping, or where it has none, read
// into a window of their own. The walks go from the end of the file back,
// so a window read ends where the bytes asked for end.
class Source {
public:
    Source(int fd, const FileMapping& map, uint64_t size) : fd_(fd), map_(map), size_(size) {}
    ~Source() { free(window_); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // n bytes at offset, valid until the next call; null when the file
    // holds fewer or they cannot be read.
    const unsigned char* at(uint64_t offset, size_t n);

private:
    const int fd_;
    const FileMapping& map_;
    const uint64_t size_;
    unsigned char* window_ = nullptr;
    size_t capacity_ = 0, length_ = 0;
    uint64_t from_ = 0;  // the window's offset in the file
};

const unsigned char* Source::at(uint64_t offset, size_t n) {
    if (offset > size_ || n > size_ - offset) return nullptr;
    if (map_.data) return map_.data + offset;
    if (offset >= from_ && offset + n <= from_ + length_) return window_ + (offset - from_);
    const uint64_t end = offset + n;
    const uint64_t start = end - std::min<uint64_t>(end, std::max(n, windowSize));
    const size_t length = static_cast<size_t>(end - start);
    if (length > capacity_) {
        void* bigger = realloc(window_, length);
        if (!bigger) return nullptr;
        window_ = static_cast<unsigned char*>(bigger);
        capacity_ = length;
    }
    length_ = 0;
    for (size_t done = 0; done < length;) {
        ssize_t got = pread(fd_, window_ + done, length - done, static_cast<off_t>(start + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return nullptr;
        done += static_cast<size_t>(got);
    }
    from_ = start;
    length_ = length;
    return window_ + (offset - start);
}

// The sum of the uncompressed sizes in the indexes of the xz streams that
// make up the file (with their padding), walked from its end. False when
// the file is not made of whole xz streams.
bool xzIndexSize(Source* src, uint64_t fileSize, uint64_t* size) {
    const XzCalls* lz = xzCalls();
    if (!lz) return false;
    uint64_t end = fileSize, total = 0;
    while (end > 0) {
        const unsigned char* padding = end >= 4 ? src->at(end - 4, 4) : nullptr;
        if (padding && littleEndian(padding, 4) == 0) {  // stream padding
            end -= 4;
            continue;
        }
        if (end < 2 * xzHeaderSize) return false;
        lzma_stream_flags footer, header;
        const unsigned char* footerBytes = src->at(end - xzHeaderSize, xzHeaderSize);
        if (!footerBytes || lz->lzma_stream_footer_decode(&footer, footerBytes) != LZMA_OK) return false;
        if (footer.backward_size > end - 2 * xzHeaderSize) return false;
        uint64_t indexStart = end - xzHeaderSize - footer.backward_size;
        lzma_index* index = nullptr;
        uint64_t memory = decoderMemoryLimit;
        size_t at = 0;
        const unsigned char* indexBytes = src->at(indexStart, static_cast<size_t>(footer.backward_size));
        if (!indexBytes ||
            lz->lzma_index_buffer_decode(&index, &memory, nullptr, indexBytes, &at, footer.backward_size) != LZMA_OK)
            return false;
        uint64_t streamSize = lz->lzma_index_stream_size(index);
        bool added = addTo(&total, lz->lzma_index_uncompressed_size(index));
        lz->lzma_index_end(index, nullptr);
        if (!added || streamSize > end) return false;
        end -= streamSize;
        const unsigned char* headerBytes = src->at(end, xzHeaderSize);
        if (!headerBytes || lz->lzma_stream_header_decode(&header, headerBytes) != LZMA_OK ||
            lz->lzma_stream_flags_compare(&header, &footer) != LZMA_OK)
            return false;
    }
    *size = total;
    return true;
}

bool readAt(int fd, uint64_t offset, unsigned char* buf, size_t n) {
    return pread(fd, buf, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
}

const uint64_t zstdLargestBlock = 128 << 10;

// The zstd frame at offset, read from its header and block headers alone
// (with pread: one small read a block, where a mapping would fault in a
// page a block): its compressed size, and its content size as recorded or
// bounded (its blocks times the largest block, as ZSTD_decompressBound
// counts). 0 where no frame starts there, or it is damaged or cut short.
uint64_t zstdFrame(int fd, uint64_t offset, uint64_t fileSize, uint64_t* content) {
    unsigned char h[18];  // the longest frame header
    size_t got = static_cast<size_t>(std::min<uint64_t>(sizeof h, fileSize - offset));
    if (got < 8 || !readAt(fd, offset, h, got) || !isZstdFrame(h, got)) return 0;
    if ((littleEndian(h, 4) & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START) {
        uint64_t size = 8 + littleEndian(h + 4, 4);
        *content = 0;
        return size <= fileSize - offset ? size : 0;
    }
    const unsigned fhd = h[4];
    const bool single = fhd >> 5 & 1, checksum = fhd >> 2 & 1;
    static const unsigned dictBytes[] = {0, 1, 2, 4}, sizeBytes[] = {0, 2, 4, 8};
    const unsigned fcsBytes = (fhd >> 6) == 0 && single ? 1 : sizeBytes[fhd >> 6];
    const size_t headerSize = 5 + (single ? 0 : 1) + dictBytes[fhd & 3] + fcsBytes;
    if (headerSize > got || (fhd & 0x08)) return 0;  // cut, or the reserved bit
    uint64_t window = 0;
    if (!single) {
        const unsigned wd = h[5];
        const uint64_t base = 1ull << (10 + (wd >> 3));
        window = base + base / 8 * (wd & 7);
    }
    uint64_t recorded = 0;
    const bool hasSize = fcsBytes > 0;
    if (hasSize) {
        recorded = littleEndian(h + headerSize - fcsBytes, static_cast<int>(fcsBytes));
        if (fcsBytes == 2) recorded += 256;
    }
    const uint64_t largestBlock = std::min<uint64_t>(single ? recorded : window, zstdLargestBlock);
    uint64_t at = offset + headerSize, blocks = 0;
    for (bool last = false; !last; blocks++) {
        unsigned char b[3];
        if (at + 3 > fileSize || !readAt(fd, at, b, 3)) return 0;
        const uint64_t header = littleEndian(b, 3);
        last = header & 1;
        const unsigned type = header >> 1 & 3;
        if (type == 3) return 0;  // reserved
        at += 3 + (type == 1 ? 1 : header >> 3);
        if (at > fileSize) return 0;
    }
    if (checksum) at += 4;
    if (at > fileSize) return 0;
    *content = hasSize ? recorded : times(blocks, largestBlock);
    return at - offset;
}

// The zstd frames from the start of the file up to the first bytes that are
// no frame: their recorded content sizes, or their bound.
void zstdFrameSizes(int fd, uint64_t fileSize, Expansion* e) {
    uint64_t offset = 0, total = 0;
    e->kind = SizeKind::trusted;
    for (;;) {
        uint64_t content = 0, frame = zstdFrame(fd, offset, fileSize, &content);
        if (frame == 0) break;  // no frame, or one damaged or cut: the unpack stops there
        if (!addTo(&total, content)) total = UINT64_MAX;
        offset += frame;
    }
    e->size = total;
}

// A file that shrinks while it is mapped (another run empties it) raises
// SIGBUS on the pages gone: the reading is then abandoned.
sigjmp_buf mappedFileShrank;
void onBusError(int) { siglongjmp(mappedFileShrank, 1); }

// The size of the archive, by its format.
void readSize(Source* src, Expansion* e) {
    switch (e->format) {
    case Format::xz:
        if (!xzIndexSize(src, e->fileSize, &e->size)) {
            e->size = times(e->fileSize, likelyRatio);
            e->kind = SizeKind::likely;
        }
        break;
    case Format::zstd: break;  // read apart, without the mapping
    case Format::lzma: {
        const unsigned char* field = src->at(5, 8);
        uint64_t declared = field ? littleEndian(field, 8) : UINT64_MAX;
        e->size = declared != UINT64_MAX ? declared : times(e->fileSize, likelyRatio);
        e->kind = declared != UINT64_MAX ? SizeKind::trusted : SizeKind::likely;
        break;
    }
    case Format::gzip: {
        const unsigned char* trailer = e->fileSize >= 18 ? src->at(e->fileSize - 4, 4) : nullptr;
        e->size = trailer ? littleEndian(trailer, 4) : 0;
        e->kind = SizeKind::likely;
        break;
    }
    case Format::bzip2:
        e->size = times(e->fileSize, likelyRatio);
        e->kind = SizeKind::likely;
        break;
    case Format::tar:
    case Format::lzip:
    case Format::lzop:
    case Format::compress:
    case Format::unknown: break;
    }
}

}  // namespace

Expansion expandedSize(int fd) {
    Expansion e;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return e;
    e.fileSize = e.size = static_cast<uint64_t>(st.st_size);
    if (e.fileSize == 0) return e;
    unsigned char head[tarBlock];
    ssize_t n = pread(fd, head, sizeof head, 0);
    e.format = formatOf(head, n > 0 ? static_cast<size_t>(n) : 0);
    if (e.format == Format::tar || e.format == Format::unknown) return e;
    if (e.format == Format::zstd) {
        zstdFrameSizes(fd, e.fileSize, &e);
        return e;
    }
    FileMapping map;
    mapFile(fd, &map);  // else read
    Source src(fd, map, e.fileSize);
    struct sigaction onBus = {}, before;
    onBus.sa_handler = onBusError;
    sigaction(SIGBUS, &onBus, &before);
    if (sigsetjmp(mappedFileShrank, 1) == 0) {
        readSize(&src, &e);
    } else {
        e.size = e.fileSize;
        e.kind = SizeKind::likely;
    }
    sigaction(SIGBUS, &before, nullptr);
    unmapFile(&map);
    return e;
}
