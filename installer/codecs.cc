#include "codecs.h"

#include <dlfcn.h>

#include <cstdio>

#include "codec_sonames.h"

namespace {

// The library by its soname; null, said on standard error, when it cannot
// be opened.
void* openLibrary(const char* soname) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) fprintf(stderr, "drovel: %s\n", dlerror());
    return library;
}

template <typename Call>
bool bind(void* library, const char* name, Call* call) {
    *call = reinterpret_cast<Call>(dlsym(library, name));
    if (!*call) fprintf(stderr, "drovel: %s\n", dlerror());
    return *call != nullptr;
}

#define BIND(library, calls, name) bind(library, #name, &(calls).name)

}  // namespace

const Bzip2Calls* bzip2Calls() {
    static Bzip2Calls calls;
    static const bool bound = [] {
        void* l = openLibrary(DROVEL_BZIP2_SONAME);
        return l && BIND(l, calls, BZ2_bzDecompressInit) && BIND(l, calls, BZ2_bzDecompress) &&
               BIND(l, calls, BZ2_bzDecompressEnd);
    }();
    return bound ? &calls : nullptr;
}

const XzCalls* xzCalls() {
    static XzCalls calls;
    static const bool bound = [] {
        void* l = openLibrary(DROVEL_LZMA_SONAME);
        return l && BIND(l, calls, lzma_alone_decoder) && BIND(l, calls, lzma_stream_decoder) &&
#if LZMA_VERSION >= 50040000
               BIND(l, calls, lzma_stream_decoder_mt) &&
#endif
               BIND(l, calls, lzma_code) && BIND(l, calls, lzma_end) && BIND(l, calls, lzma_stream_footer_decode) &&
               BIND(l, calls, lzma_stream_header_decode) && BIND(l, calls, lzma_stream_flags_compare) &&
               BIND(l, calls, lzma_index_buffer_decode) && BIND(l, calls, lzma_index_stream_size) &&
               BIND(l, calls, lzma_index_uncompressed_size) && BIND(l, calls, lzma_index_end);
    }();
    return bound ? &calls : nullptr;
}

const ZstdCalls* zstdCalls() {
    static ZstdCalls calls;
    static const bool bound = [] {
        void* l = openLibrary(DROVEL_ZSTD_SONAME);
        return l && BIND(l, calls, ZSTD_createDCtx) && BIND(l, calls, ZSTD_decompressStream) &&
               BIND(l, calls, ZSTD_freeDCtx) && BIND(l, calls, ZSTD_isError) &&
               BIND(l, calls, ZSTD_findFrameCompressedSize) && BIND(l, calls, ZSTD_getFrameContentSize) &&
               BIND(l, calls, ZSTD_decompressBound);
    }();
    return bound ? &calls : nullptr;
}
