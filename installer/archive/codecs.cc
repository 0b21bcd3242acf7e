#include "installer/archive/codecs.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>

#include "codec_sonames.h"

namespace {

// The library by its soname; null, said on standard error, when it cannot
// be opened.
void* openLibrary(const char* soname) {
    // RTLD_NOW makes an unresolved function fail here, not in the middle of decoding.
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

// One name gives both the dlsym string and the field, so a field must be spelled exactly as the
// library's symbol.
#define BIND(library, calls, name) bind(library, #name, &(calls).name)

pthread_mutex_t binding = PTHREAD_MUTEX_INITIALIZER;

// The calls of the library at soname, bound by bindAll once (by whichever
// thread asks first); null when the library or one of its calls cannot be
// had.
template <typename Calls, typename BindAll>
const Calls* opened(const char* soname, BindAll bindAll) {
    static Calls calls;
    static int bound = 0;  // 1 bound, -1 not to be had, 0 not tried yet
    pthread_mutex_lock(&binding);
    if (bound == 0) {
        void* library = openLibrary(soname);
        bound = library && bindAll(library, &calls) ? 1 : -1;
    }
    const bool had = bound > 0;
    pthread_mutex_unlock(&binding);
    return had ? &calls : nullptr;
}

}  // namespace

const Bzip2Calls* bzip2Calls() {
    return opened<Bzip2Calls>(DROVEL_BZIP2_SONAME, [](void* l, Bzip2Calls* c) {
        return BIND(l, *c, BZ2_bzDecompressInit) && BIND(l, *c, BZ2_bzDecompress) && BIND(l, *c, BZ2_bzDecompressEnd);
    });
}

const XzCalls* xzCalls() {
    return opened<XzCalls>(DROVEL_LZMA_SONAME, [](void* l, XzCalls* c) {
        // The chain stops at the first missing call, so one message is printed and the whole table
        // is refused.
        return BIND(l, *c, lzma_alone_decoder) && BIND(l, *c, lzma_stream_decoder) &&
#if LZMA_VERSION >= 50040000
               BIND(l, *c, lzma_stream_decoder_mt) &&
#endif
               BIND(l, *c, lzma_code) && BIND(l, *c, lzma_end) && BIND(l, *c, lzma_stream_footer_decode) &&
               BIND(l, *c, lzma_stream_header_decode) && BIND(l, *c, lzma_stream_flags_compare) &&
               BIND(l, *c, lzma_index_buffer_decode) && BIND(l, *c, lzma_index_stream_size) &&
               BIND(l, *c, lzma_index_uncompressed_size) && BIND(l, *c, lzma_index_end);
    });
}

const ZstdCalls* zstdCalls() {
    return opened<ZstdCalls>(DROVEL_ZSTD_SONAME, [](void* l, ZstdCalls* c) {
        return BIND(l, *c, ZSTD_createDCtx) && BIND(l, *c, ZSTD_decompressStream) && BIND(l, *c, ZSTD_freeDCtx) &&
               BIND(l, *c, ZSTD_isError);
    });
}
