#include "installer/archive/format.h"

#include <zstd.h>

#include <cstdint>
#include <cstring>

#include "installer/archive/tar_stream.h"

namespace {

uint32_t littleEndian32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool isZeroBlock(const unsigned char* block) {
    for (size_t i = 0; i < tarBlock; i++)
        if (block[i] != 0) return false;
    return true;
}

}  // namespace

bool isZstdFrame(const unsigned char* p, size_t n) {
    if (n < 4) return false;
    uint32_t magic = littleEndian32(p);
    return magic == ZSTD_MAGICNUMBER || (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

bool isRefusedFormat(Format format) {
    return format == Format::lzip || format == Format::lzop || format == Format::compress;
}

Format formatOf(const unsigned char* h, size_t n) {
    if (n >= tarBlock && (isTarHeader(h) || isZeroBlock(h))) return Format::tar;
    if (n >= 3 && h[0] == 0x1f && h[1] == 0x8b && h[2] == 8) return Format::gzip;
    if (n >= 4 && h[0] == 'B' && h[1] == 'Z' && h[2] == 'h' && h[3] >= '1' && h[3] <= '9') return Format::bzip2;
    if (n >= 6 && memcmp(h,
                         "\xfd"
                         "7zXZ\0",
                         6) == 0)
        return Format::xz;
    if (n >= 4 && littleEndian32(h) == ZSTD_MAGICNUMBER) return Format::zstd;
    // lzma alone: the properties byte of the usual settings, as GNU tar knows it.
    if (n >= 13 && h[0] == 0x5d && h[1] == 0 && h[2] == 0) return Format::lzma;
    if (n >= 4 && memcmp(h, "LZIP", 4) == 0) return Format::lzip;
    if (n >= 9 && memcmp(h, "\x89LZO\0\r\n\x1a\n", 9) == 0) return Format::lzop;
    if (n >= 2 && h[0] == 0x1f && h[1] == 0x9d) return Format::compress;
    return Format::unknown;
}
