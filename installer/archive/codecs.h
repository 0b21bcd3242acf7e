// The bzip2, xz and zstd libraries, opened the first time an archive needs
// one (why: docs/design.md). Each function returns the library's calls, or
// null when the library or a call cannot be had; that is said once on
// standard error, and the archive then counts as one drovel cannot read.
#ifndef DROVEL_CODECS_H
#define DROVEL_CODECS_H

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

struct Bzip2Calls {
    decltype(&::BZ2_bzDecompressInit) BZ2_bzDecompressInit;
    decltype(&::BZ2_bzDecompress) BZ2_bzDecompress;
    decltype(&::BZ2_bzDecompressEnd) BZ2_bzDecompressEnd;
};

struct XzCalls {
    decltype(&::lzma_alone_decoder) lzma_alone_decoder;
    decltype(&::lzma_stream_decoder) lzma_stream_decoder;
#if LZMA_VERSION >= 50040000
    decltype(&::lzma_stream_decoder_mt) lzma_stream_decoder_mt;
#endif
    decltype(&::lzma_code) lzma_code;
    decltype(&::lzma_end) lzma_end;
    decltype(&::lzma_stream_footer_decode) lzma_stream_footer_decode;
    decltype(&::lzma_stream_header_decode) lzma_stream_header_decode;
    decltype(&::lzma_stream_flags_compare) lzma_stream_flags_compare;
    decltype(&::lzma_index_buffer_decode) lzma_index_buffer_decode;
    decltype(&::lzma_index_stream_size) lzma_index_stream_size;
    decltype(&::lzma_index_uncompressed_size) lzma_index_uncompressed_size;
    decltype(&::lzma_index_end) lzma_index_end;
};

struct ZstdCalls {
    decltype(&::ZSTD_createDCtx) ZSTD_createDCtx;
    decltype(&::ZSTD_decompressStream) ZSTD_decompressStream;
    decltype(&::ZSTD_freeDCtx) ZSTD_freeDCtx;
    decltype(&::ZSTD_isError) ZSTD_isError;
};

const Bzip2Calls* bzip2Calls();
const XzCalls* xzCalls();
const ZstdCalls* zstdCalls();

#endif
