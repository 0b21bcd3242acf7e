#include "installer/archive/decode.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd_errors.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "installer/archive/bzip2_parallel.h"
#include "installer/archive/codecs.h"

namespace {

const size_t inputChunk = 1 << 18;
const size_t outputChunk = 1 << 18;

using Sink = std::function<bool(const unsigned char*, size_t)>;

// The CPUs this process may run on (its affinity, as taskset sets it), at
// least 1.
unsigned usableCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 1 ? static_cast<unsigned>(n) : 1;
}

// A mutex and its condition, held while a Locked lives.
struct Gate {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    ~Gate() {
        pthread_cond_destroy(&changed);
        pthread_mutex_destroy(&mutex);
    }
};

class Locked {
public:
    explicit Locked(Gate* gate) : gate_(gate) { pthread_mutex_lock(&gate_->mutex); }
    ~Locked() { pthread_mutex_unlock(&gate_->mutex); }
    void wait() { pthread_cond_wait(&gate_->changed, &gate_->mutex); }
    void tell() { pthread_cond_broadcast(&gate_->changed); }
    void release() { pthread_mutex_unlock(&gate_->mutex); }
    void retake() { pthread_mutex_lock(&gate_->mutex); }

private:
    Gate* gate_;
};

unsigned char* buffer(size_t n) { return new (std::nothrow_t{}) unsigned char[n]; }

// The compressed input: chunks of the file read with pread in order, each
// with room before its bytes for the few the decoder left of the chunk
// before. Read where the decoder asks until startReader; from then on
// read ahead on a thread of its own, where one can be made (the decoder
// never waits for a read while input is there), up to readAhead chunks.
const size_t readAhead = 4;
const size_t leftRoom = 64;

class Input {
public:
    explicit Input(int fd) : fd_(fd), cur_(buffer(leftRoom + inputChunk)) {
        for (Slot& s : slots_) s.buf = buffer(leftRoom + inputChunk);
    }
    ~Input() {
        stopReader();
        delete[] cur_;
        for (Slot& s : slots_) delete[] s.buf;
    }

    // False when its buffers could not be had (then it cannot be used).
    bool ok() const {
        return cur_ && std::all_of(std::begin(slots_), std::end(slots_), [](const Slot& s) { return s.buf; });
    }

    const unsigned char* data() const { return cur_ + at_; }
    size_t avail() const { return len_ - at_; }
    void used(size_t n) { at_ += n; }
    // True when a read of the file failed (rather than the file ending).
    bool failed() const { return failed_; }

    // Makes at least want bytes (at most leftRoom) available, unless the
    // file ends first. Returns false when no byte at all is available.
    bool fill(size_t want = 1) {
        if (want > leftRoom) want = leftRoom;
        while (avail() < want && !ended_) {
            size_t slot = 0, len = 0;
            unsigned char* next;
            if (reading_) {
                Locked lock(&gate_);
                while (filled_ == taken_) lock.wait();
                slot = taken_ % readAhead;
                next = slots_[slot].buf;
                len = slots_[slot].len;
            } else {
                next = slots_[0].buf;
                len = readChunk(next);
            }
            if (len == 0) ended_ = true;  // the file's end, or a read that failed
            const size_t left = avail();
            memcpy(next + leftRoom - left, data(), left);
            unsigned char* done = cur_;
            cur_ = next;
            at_ = leftRoom - left;
            len_ = leftRoom + len;
            if (reading_) {
                Locked lock(&gate_);
                slots_[slot].buf = done;
                taken_++;
                lock.tell();
            } else {
                slots_[0].buf = done;
            }
        }
        return avail() > 0;
    }

    bool startsWith(const char* magic, size_t n) { return fill(n) && avail() >= n && memcmp(data(), magic, n) == 0; }

    // Reads ahead on a thread of its own from here on, where one can be made.
    void startReader() {
        if (reading_ || ended_) return;
        filled_ = taken_ = 0;
        quit_ = false;
        auto run = [](void* self) -> void* {
            static_cast<Input*>(self)->readAll();
            return nullptr;
        };
        reading_ = pthread_create(&reader_, nullptr, run, this) == 0;
    }

    // The file from its start again (read ahead as before).
    void rewind() {
        const bool wasReading = reading_;
        stopReader();
        offset_ = 0;
        at_ = len_ = leftRoom;
        ended_ = failed_ = false;
        if (wasReading) startReader();
    }

private:
    struct Slot {
        unsigned char* buf = nullptr;
        size_t len = 0;  // bytes from leftRoom on; 0: no more
    };

    // Reads the next chunk of the file into buf (from leftRoom on).
    size_t readChunk(unsigned char* buf) {
        ssize_t got;
        do {
            got = pread(fd_, buf + leftRoom, inputChunk, static_cast<off_t>(offset_));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            failed_ = true;
            noteReadError(errno);
        }
        const size_t len = got > 0 ? static_cast<size_t>(got) : 0;
        offset_ += len;
        noteReadOffset(offset_);
        return len;
    }

    void readAll() {
        for (;;) {
            unsigned char* buf;
            {
                Locked lock(&gate_);
                while (!quit_ && filled_ - taken_ >= readAhead) lock.wait();
                if (quit_) return;
                buf = slots_[filled_ % readAhead].buf;
            }
            const size_t len = readChunk(buf);
            Locked lock(&gate_);
            slots_[filled_ % readAhead].len = len;
            filled_++;
            lock.tell();
            if (len == 0) return;
        }
    }

    void stopReader() {
        if (!reading_) return;
        {
            Locked lock(&gate_);
            quit_ = true;
            lock.tell();
        }
        pthread_join(reader_, nullptr);
        reading_ = false;
    }

    const int fd_;
    unsigned char* cur_;  // the chunk being decoded
    size_t at_ = leftRoom, len_ = leftRoom;
    bool ended_ = false;
    bool failed_ = false;    // (written by the reader before it hands on its last chunk)
    uint64_t offset_ = 0;    // the file's next byte to read
    Slot slots_[readAhead];  // read ahead: filled_ - taken_ of them, from taken_ % readAhead on
    Gate gate_;
    size_t filled_ = 0, taken_ = 0;
    bool quit_ = false;
    bool reading_ = false;
    pthread_t reader_;
};

// The decoded bytes on their way to the sink. Handed to it directly (on
// the decoder's thread) for the first decodeThreadsAfter bytes; then, where a
// thread can be made, through a ring of buffers to the sink on a thread
// of its own, so that the decoder fills the next ones while the sink takes
// the last, and neither waits for the other while there is room.
const size_t ringBuffers = 8;

struct Ring {
    unsigned char* buf[ringBuffers] = {};
    size_t len[ringBuffers] = {};
    Gate gate;
    size_t filled = 0;  // buffers handed on so far
    size_t taken = 0;   // buffers the sink is done with
    bool stop = false;  // the sink wants no more
    bool over = false;  // the decoder has ended

    Ring() {
        for (unsigned char*& b : buf) b = buffer(outputChunk);
    }
    ~Ring() {
        for (unsigned char* b : buf) delete[] b;
    }
    bool ok() const {
        return std::all_of(std::begin(buf), std::end(buf), [](const unsigned char* b) { return b; });
    }
};

// The decoder's side: it fills data() (size() bytes) and hands the first
// n on with put(n), which gives it the next buffer once one is free;
// false: the sink wants no more. After restart() the bytes handed on so
// far come again and are dropped.
class Out {
public:
    Out(const Sink& sink, Input* in) : sink_(sink), in_(in), own_(buffer(outputChunk)) {}
    ~Out() {
        finish(DecodeEnd::end);
        delete ring_;
        delete[] own_;
    }

    bool ok() const { return own_; }
    unsigned char* data() { return ring_ ? ring_->buf[ring_->filled % ringBuffers] : own_; }
    size_t size() const { return outputChunk; }
    // True once the sink runs on a thread of its own.
    bool threaded() const { return ring_; }
    void restart() { skip_ = handed_; }

    bool put(size_t n) {
        unsigned char* at = data();
        const size_t drop = static_cast<size_t>(std::min<uint64_t>(skip_, n));
        skip_ -= drop;
        n -= drop;
        if (n > 0 && drop > 0) memmove(at, at + drop, n);
        handed_ += n;
        if (!ring_) {
            if (n > 0 && !sink_(at, n)) {
                stopped_ = true;
                return false;
            }
            if (!tried_ && handed_ >= decodeThreadsAfter) startThreads();
            return true;
        }
        Locked lock(&ring_->gate);
        if (n > 0 && !ring_->stop) {
            ring_->len[ring_->filled % ringBuffers] = n;
            ring_->filled++;
            lock.tell();
        }
        while (!ring_->stop && ring_->filled - ring_->taken >= ringBuffers) lock.wait();
        return !ring_->stop;
    }

    // Once the decoder has ended with end: waits until the sink has taken
    // what it was handed, and returns end, or stopped when the sink said so.
    DecodeEnd finish(DecodeEnd end) {
        if (ring_ && !joined_) {
            {
                Locked lock(&ring_->gate);
                ring_->over = true;
                lock.tell();
            }
            pthread_join(sinkThread_, nullptr);
            joined_ = true;
            stopped_ = ring_->stop;
        }
        return stopped_ ? DecodeEnd::stopped : end;
    }

private:
    // The sink, then the input, on threads of their own, where they can be
    // made; otherwise everything stays on this one.
    void startThreads() {
        tried_ = true;
        Ring* ring = new (std::nothrow_t{}) Ring;
        auto run = [](void* self) -> void* {
            static_cast<Out*>(self)->takeAll();
            return nullptr;
        };
        if (ring && ring->ok()) {
            ring_ = ring;
            if (pthread_create(&sinkThread_, nullptr, run, this) != 0) ring_ = nullptr;
        }
        if (ring_ != ring) delete ring;
        if (ring_) in_->startReader();
    }

    void takeAll() {
        Locked lock(&ring_->gate);
        for (;;) {
            while (!ring_->over && ring_->taken == ring_->filled) lock.wait();
            if (ring_->taken == ring_->filled) return;  // and over
            const size_t at = ring_->taken % ringBuffers;
            lock.release();
            const bool more = sink_(ring_->buf[at], ring_->len[at]);
            lock.retake();
            ring_->taken++;
            if (!more) ring_->stop = true;
            lock.tell();
            if (!more) return;
        }
    }

    const Sink& sink_;
    Input* in_;
    unsigned char* own_;  // the buffer while the sink is called directly
    Ring* ring_ = nullptr;
    pthread_t sinkThread_;
    bool tried_ = false, joined_ = false, stopped_ = false;
    uint64_t handed_ = 0, skip_ = 0;
};

DecodeEnd passThrough(Input& in, Out& out) {
    while (in.fill()) {
        size_t n = std::min(in.avail(), out.size());
        memcpy(out.data(), in.data(), n);
        in.used(n);
        if (!out.put(n)) return DecodeEnd::stopped;
    }
    return DecodeEnd::end;
}

DecodeEnd gzip(Input& in, Out& out) {
    z_stream z = {};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return DecodeEnd::noMemory;
    DecodeEnd end = DecodeEnd::damaged;
    bool full = false;  // the last call filled the output: more may come without input
    for (;;) {
        if (!in.fill() && !full) {
            end = DecodeEnd::cut;  // the file ended inside a member
            break;
        }
        z.next_in = const_cast<unsigned char*>(in.data());
        z.avail_in = static_cast<uInt>(in.avail());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        int r = inflate(&z, Z_NO_FLUSH);
        in.used(in.avail() - z.avail_in);
        size_t produced = out.size() - z.avail_out;
        full = produced == out.size();
        if (produced && !out.put(produced)) {
            end = DecodeEnd::stopped;
            break;
        }
        if (r == Z_STREAM_END) {
            if (!in.startsWith("\x1f\x8b", 2)) {
                end = DecodeEnd::end;
                break;
            }
            inflateReset(&z);
        } else if (r == Z_MEM_ERROR) {
            end = DecodeEnd::noMemory;
            break;
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            break;
        } else if (produced == 0 && in.avail() == 0 && !in.fill()) {
            end = DecodeEnd::cut;  // no progress and no more input: cut inside a member
            break;
        }
    }
    inflateEnd(&z);
    return end;
}

DecodeEnd bzip2(Input& in, Out& out) {
    const Bzip2Calls* bz = bzip2Calls();
    if (!bz) return DecodeEnd::damaged;
    for (;;) {
        bz_stream b = {};
        int r = bz->BZ2_bzDecompressInit(&b, 0, 0);
        if (r != BZ_OK) return r == BZ_MEM_ERROR ? DecodeEnd::noMemory : DecodeEnd::damaged;
        bool full = false, stopped = false, ended = false;
        while (r == BZ_OK && !stopped) {
            if (!in.fill() && !full) {
                ended = true;  // the file ended inside the stream
                break;
            }
            b.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in.data()));
            b.avail_in = static_cast<unsigned>(in.avail());
            b.next_out = reinterpret_cast<char*>(out.data());
            b.avail_out = static_cast<unsigned>(out.size());
            r = bz->BZ2_bzDecompress(&b);
            in.used(in.avail() - b.avail_in);
            size_t produced = out.size() - b.avail_out;
            full = produced == out.size();
            stopped = produced && !out.put(produced);
        }
        bz->BZ2_bzDecompressEnd(&b);
        if (stopped) return DecodeEnd::stopped;
        if (r == BZ_MEM_ERROR) return DecodeEnd::noMemory;
        if (r != BZ_STREAM_END) return ended ? DecodeEnd::cut : DecodeEnd::damaged;
        if (!in.startsWith("BZh", 3)) return DecodeEnd::end;
    }
}

// A quarter of the machine's memory, at least decoderMemoryLimit.
uint64_t xzMemoryLimit() {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return decoderMemoryLimit;
    uint64_t quarter = static_cast<uint64_t>(pages) / 4 * static_cast<uint64_t>(pageSize);
    return quarter > decoderMemoryLimit ? quarter : decoderMemoryLimit;
}

// How an lzma or xz decoder is set up: lzma; xz on this thread, to be
// taken up on liblzma's threads once the sink has a thread of its own
// (threads may be made then); xz on liblzma's threads; xz on this thread
// for good (liblzma's threads could not be had).
enum class Lzma { alone, xzFirst, xzThreads, xzSingle };

// Sets s up as how says.
lzma_ret lzmaSetUp(const XzCalls* lz, lzma_stream* s, Lzma how) {
    if (how == Lzma::alone) return lz->lzma_alone_decoder(s, decoderMemoryLimit);
    if (how != Lzma::xzThreads) return lz->lzma_stream_decoder(s, xzMemoryLimit(), 0);
#if LZMA_VERSION >= 50040000
    lzma_mt mt = {};
    mt.threads = usableCpus();
    mt.memlimit_threading = xzMemoryLimit();
    mt.memlimit_stop = mt.memlimit_threading;
    return lz->lzma_stream_decoder_mt(s, &mt);
#else
    return LZMA_OPTIONS_ERROR;
#endif
}

const char xzMagic[] =
    "\xfd"
    "7zXZ";  // and a NUL: 6 bytes

// After an xz stream: its padding (zero bytes, 4 at a time), then another
// stream, the file's end, or other data (damaged; a cut stream's magic:
// cut). True when another stream follows.
bool nextXzStream(Input& in, DecodeEnd* end) {
    while (in.fill(4) && in.avail() >= 4 && memcmp(in.data(), "\0\0\0\0", 4) == 0) in.used(4);
    if (!in.fill()) {
        *end = DecodeEnd::end;
        return false;
    }
    in.fill(sizeof xzMagic);
    const size_t n = std::min(in.avail(), sizeof xzMagic);
    if (memcmp(in.data(), xzMagic, n) == 0 && n == sizeof xzMagic) return true;
    *end = memcmp(in.data(), xzMagic, n) == 0 ? DecodeEnd::cut : DecodeEnd::damaged;
    return false;
}

// Where a decoder set up as how ends, or restart: the file is to be
// decoded again from its start as next says.
DecodeEnd lzmaRun(Input& in, Out& out, Lzma how, Lzma* next, bool* restart) {
    const XzCalls* lz = xzCalls();
    if (!lz) return DecodeEnd::damaged;
    *restart = false;
    lzma_stream s = LZMA_STREAM_INIT;
    DecodeEnd end = DecodeEnd::damaged;
    lzma_ret init = lzmaSetUp(lz, &s, how);
    while (init == LZMA_OK) {
        if (how == Lzma::xzFirst && out.threaded()) {
            *next = Lzma::xzThreads;
            *restart = true;
            break;
        }
        bool more = in.fill();
        s.next_in = in.data();
        s.avail_in = in.avail();
        s.next_out = out.data();
        s.avail_out = out.size();
        lzma_ret r = lz->lzma_code(&s, more ? LZMA_RUN : LZMA_FINISH);
        in.used(in.avail() - s.avail_in);
        size_t produced = out.size() - s.avail_out;
        if (produced && !out.put(produced)) {
            end = DecodeEnd::stopped;
            break;
        }
        if (r == LZMA_STREAM_END) {
            end = DecodeEnd::end;
            if (how == Lzma::alone || !nextXzStream(in, &end)) break;
            lz->lzma_end(&s);
            s = LZMA_STREAM_INIT;
            init = lzmaSetUp(lz, &s, how);
            continue;
        }
        if (r == LZMA_MEM_ERROR && how == Lzma::xzThreads) {
            *next = Lzma::xzSingle;  // a thread or its memory could not be had
            *restart = true;
            break;
        }
        if (r == LZMA_MEM_ERROR) {
            end = DecodeEnd::noMemory;
            break;
        }
        if (r != LZMA_OK && r != LZMA_BUF_ERROR) break;
        if (r == LZMA_BUF_ERROR && !more && produced == 0) {
            end = DecodeEnd::cut;  // the file ended inside a stream
            break;
        }
    }
    if (init == LZMA_MEM_ERROR) end = DecodeEnd::noMemory;
    if (init != LZMA_OK && how == Lzma::xzThreads) {
        *next = Lzma::xzSingle;
        *restart = true;
    }
    lz->lzma_end(&s);
    return end;
}

// xz goes on liblzma's threads, as many as the CPUs, once threads may be
// made: decoded from the start again on them, what was handed on already
// dropped; where they cannot be had, once more on this thread.
DecodeEnd lzmaFamily(Input& in, Out& out, bool xz) {
    Lzma how = !xz ? Lzma::alone : usableCpus() > 1 ? Lzma::xzFirst : Lzma::xzSingle;
    for (;;) {
        bool restart = false;
        DecodeEnd end = lzmaRun(in, out, how, &how, &restart);
        if (!restart) return end;
        in.rewind();
        out.restart();
    }
}

bool atZstdFrame(Input& in) {
    if (!in.fill(4) || in.avail() < 4) return false;
    return isZstdFrame(in.data(), in.avail());
}

DecodeEnd zstd(Input& in, Out& out) {
    const ZstdCalls* zs = zstdCalls();
    if (!zs) return DecodeEnd::damaged;
    ZSTD_DCtx* z = zs->ZSTD_createDCtx();
    if (!z) return DecodeEnd::noMemory;
    DecodeEnd end = DecodeEnd::damaged;
    size_t hint = 0;    // 0: between frames
    bool full = false;  // (the first frame's magic is there: formatOf saw it)
    for (;;) {
        if (hint == 0 && !atZstdFrame(in)) {
            end = DecodeEnd::end;
            break;
        }
        if (!in.fill() && !full) {
            end = DecodeEnd::cut;  // the file ended inside a frame
            break;
        }
        ZSTD_inBuffer input = {in.data(), in.avail(), 0};
        ZSTD_outBuffer output = {out.data(), out.size(), 0};
        hint = zs->ZSTD_decompressStream(z, &output, &input);
        in.used(input.pos);
        full = output.pos == out.size();
        if (output.pos && !out.put(output.pos)) {
            end = DecodeEnd::stopped;
            break;
        }
        if (zs->ZSTD_isError(hint)) {
            if (hint == static_cast<size_t>(-ZSTD_error_memory_allocation)) end = DecodeEnd::noMemory;
            break;
        }
        // No progress inside a frame: it was cut (the check at the top would
        // end the loop a round later too, once the output was not full).
        if (hint != 0 && input.pos == 0 && output.pos == 0) {
            end = DecodeEnd::cut;
            break;
        }
    }
    zs->ZSTD_freeDCtx(z);
    return end;
}

DecodeEnd decodeInto(Format format, Input& in, Out& out) {
    switch (format) {
    case Format::gzip: return gzip(in, out);
    case Format::bzip2: return bzip2(in, out);
    case Format::xz: return lzmaFamily(in, out, true);
    case Format::lzma: return lzmaFamily(in, out, false);
    case Format::zstd: return zstd(in, out);
    case Format::lzip:
    case Format::lzop:
    case Format::compress: return DecodeEnd::damaged;
    case Format::tar:
    case Format::unknown: break;
    }
    return passThrough(in, out);
}

}  // namespace

DecodeEnd decodeArchive(int fd, Format format, const Sink& sink) {
    if (format == Format::bzip2) {
        DecodeEnd end;
        if (decodeBzip2Parallel(fd, usableCpus(), sink, &end)) return end;
        // a file that cannot be mapped: decoded as it is read
    }
    Input in(fd);
    Out out(sink, &in);
    if (!in.ok() || !out.ok()) return DecodeEnd::noMemory;
    DecodeEnd end = decodeInto(format, in, out);
    if (end == DecodeEnd::cut && in.failed()) end = DecodeEnd::damaged;  // not the file's end: it could not be read
    return out.finish(end);
}
