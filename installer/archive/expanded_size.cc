#include "expanded_size.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "codecs.h"
#include "decode.h"
#include "tar_stream.h"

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

// The sum of the uncompressed sizes in the indexes of the xz streams that
// make up the file (with their padding), walked from its end. False when
// the file is not made of whole xz streams.
bool xzIndexSize(const unsigned char* p, uint64_t fileSize, uint64_t* size) {
    const XzCalls* lz = xzCalls();
    if (!lz) return false;
    uint64_t end = fileSize, total = 0;
    while (end > 0) {
        if (end >= 4 && littleEndian(p + end - 4, 4) == 0) {  // stream padding
            end -= 4;
            continue;
        }
        if (end < 2 * xzHeaderSize) return false;
        lzma_stream_flags footer, header;
        if (lz->lzma_stream_footer_decode(&footer, p + end - xzHeaderSize) != LZMA_OK) return false;
        if (footer.backward_size > end - 2 * xzHeaderSize) return false;
        uint64_t indexStart = end - xzHeaderSize - footer.backward_size;
        lzma_index* index = nullptr;
        uint64_t memory = decoderMemoryLimit;
        size_t at = 0;
        if (lz->lzma_index_buffer_decode(&index, &memory, nullptr, p + indexStart, &at, footer.backward_size) !=
            LZMA_OK)
            return false;
        uint64_t streamSize = lz->lzma_index_stream_size(index);
        bool added = addTo(&total, lz->lzma_index_uncompressed_size(index));
        lz->lzma_index_end(index, nullptr);
        if (!added || streamSize > end) return false;
        end -= streamSize;
        if (lz->lzma_stream_header_decode(&header, p + end) != LZMA_OK ||
            lz->lzma_stream_flags_compare(&header, &footer) != LZMA_OK)
            return false;
    }
    *size = total;
    return true;
}

// The zstd frames from the start of the file up to the first bytes that are
// no frame: their recorded content sizes, or their bound.
void zstdFrameSizes(const unsigned char* p, uint64_t fileSize, Expansion* e) {
    const ZstdCalls* zs = zstdCalls();
    if (!zs) {
        e->size = times(fileSize, likelyRatio);
        e->kind = SizeKind::likely;
        return;
    }
    uint64_t offset = 0, total = 0;
    e->kind = SizeKind::trusted;
    while (isZstdFrame(p + offset, fileSize - offset)) {
        size_t frame = zs->ZSTD_findFrameCompressedSize(p + offset, fileSize - offset);
        if (zs->ZSTD_isError(frame) || frame == 0) break;  // damaged or cut: the unpack stops there
        unsigned long long content = zs->ZSTD_getFrameContentSize(p + offset, frame);
        if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR) {
            content = zs->ZSTD_decompressBound(p + offset, frame);
            if (content == ZSTD_CONTENTSIZE_ERROR) break;
            e->kind = SizeKind::trusted;
        }
        if (!addTo(&total, content)) total = UINT64_MAX;
        offset += frame;
    }
    e->size = total;
}

// A file that shrinks while it is mapped (another run empties it) raises
// SIGBUS on the pages gone: the reading is then abandoned.
sigjmp_buf mappedFileShrank;
void onBusError(int) { siglongjmp(mappedFileShrank, 1); }

// The size of the mapped archive, by its format.
void readSize(const unsigned char* p, Expansion* e) {
    switch (e->format) {
    case Format::xz:
        if (!xzIndexSize(p, e->fileSize, &e->size)) {
            e->size = times(e->fileSize, likelyRatio);
            e->kind = SizeKind::likely;
        }
        break;
    case Format::zstd: zstdFrameSizes(p, e->fileSize, e); break;
    case Format::lzma: {
        uint64_t declared = littleEndian(p + 5, 8);
        e->size = declared != UINT64_MAX ? declared : times(e->fileSize, likelyRatio);
        e->kind = declared != UINT64_MAX ? SizeKind::trusted : SizeKind::likely;
        break;
    }
    case Format::gzip:
        e->size = e->fileSize >= 18 ? littleEndian(p + e->fileSize - 4, 4) : 0;
        e->kind = SizeKind::likely;
        break;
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
    void* map = mmap(nullptr, e.fileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return e;
    const unsigned char* p = static_cast<const unsigned char*>(map);
    struct sigaction onBus = {}, before;
    onBus.sa_handler = onBusError;
    sigaction(SIGBUS, &onBus, &before);
    if (sigsetjmp(mappedFileShrank, 1) == 0) {
        e.format = formatOf(p, e.fileSize < tarBlock ? e.fileSize : tarBlock);
        readSize(p, &e);
    } else {
        e.size = e.fileSize;
        e.kind = SizeKind::likely;
    }
    sigaction(SIGBUS, &before, nullptr);
    munmap(map, e.fileSize);
    return e;
}
