#include "decode.h"

#include <errno.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bzip2_parallel.h"
#include "codecs.h"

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

std::atomic<uint64_t> readOffset{0};

// The compressed input, read ahead of the decoder on a thread of its own
// (the decoder never waits for a read while input is there): chunks of the
// file read with pread in order, up to readAhead of them waiting, each with
// room before its bytes for the few the decoder left of the chunk before.
const size_t readAhead = 4;
const size_t leftRoom = 64;

class Input {
public:
    explicit Input(int fd) : fd_(fd), buf_(leftRoom + inputChunk) {
        for (size_t i = 0; i < readAhead; i++) free_.emplace_back(leftRoom + inputChunk);
        reader_ = std::thread([this] { readAll(); });
    }
    ~Input() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        reader_.join();
    }

    const unsigned char* data() const { return buf_.data() + at_; }
    size_t avail() const { return len_ - at_; }
    void used(size_t n) { at_ += n; }

    // Makes at least want bytes (at most leftRoom) available, unless the
    // file ends first. Returns false when no byte at all is available.
    bool fill(size_t want = 1) {
        if (want > leftRoom) want = leftRoom;
        while (avail() < want && !ended_) {
            Chunk next;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !read_.empty(); });
                next = std::move(read_.front());
                read_.pop_front();
            }
            if (next.len == 0) ended_ = true;  // the file's end, or a read that failed
            const size_t left = avail();
            memcpy(next.buf.data() + leftRoom - left, data(), left);
            buf_.swap(next.buf);
            at_ = leftRoom - left;
            len_ = leftRoom + next.len;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                free_.push_back(std::move(next.buf));
            }
            changed_.notify_all();
        }
        return avail() > 0;
    }

    bool startsWith(const char* magic, size_t n) { return fill(n) && avail() >= n && memcmp(data(), magic, n) == 0; }

private:
    struct Chunk {
        std::vector<unsigned char> buf;
        size_t len = 0;  // bytes from leftRoom on; 0: no more
    };

    void readAll() {
        uint64_t offset = 0;
        for (;;) {
            Chunk c;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return quit_ || !free_.empty(); });
                if (quit_) return;
                c.buf = std::move(free_.back());
                free_.pop_back();
            }
            ssize_t got;
            do {
                got = pread(fd_, c.buf.data() + leftRoom, inputChunk, static_cast<off_t>(offset));
            } while (got < 0 && errno == EINTR);
            c.len = got > 0 ? static_cast<size_t>(got) : 0;
            offset += c.len;
            readOffset.store(offset, std::memory_order_relaxed);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                read_.push_back(std::move(c));
            }
            changed_.notify_all();
            if (got <= 0) return;
        }
    }

    const int fd_;
    std::vector<unsigned char> buf_;  // the chunk being decoded
    size_t at_ = leftRoom, len_ = leftRoom;
    bool ended_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> read_;                        // read, in the file's order
    std::vector<std::vector<unsigned char>> free_;  // to read into
    bool quit_ = false;
    std::thread reader_;
};

// The decoded bytes on their way from the decoding thread to the sink's
// (the caller's): a ring of buffers, so that the decoder fills the next
// ones while the sink takes the last, and neither waits for the other
// while there is room.
const size_t ringBuffers = 8;

struct Ring {
    std::vector<unsigned char> buf[ringBuffers];
    size_t len[ringBuffers] = {};
    std::mutex mutex;
    std::condition_variable changed;
    size_t filled = 0;  // buffers handed on so far
    size_t taken = 0;   // buffers the sink is done with
    bool stop = false;  // the sink wants no more
    bool over = false;  // the decoder has ended

    Ring() {
        for (std::vector<unsigned char>& b : buf) b.resize(outputChunk);
    }
};

// The decoder's side of the ring: it fills data() (size() bytes) and
// hands the first n on with put(n), which gives it the next buffer once
// one is free; false: the sink wants no more.
class Out {
public:
    explicit Out(Ring* ring) : ring_(ring) {}
    unsigned char* data() { return ring_->buf[ring_->filled % ringBuffers].data(); }
    size_t size() const { return outputChunk; }
    bool put(size_t n) {
        std::unique_lock<std::mutex> lock(ring_->mutex);
        if (n > 0 && !ring_->stop) {
            ring_->len[ring_->filled % ringBuffers] = n;
            ring_->filled++;
            ring_->changed.notify_all();
        }
        ring_->changed.wait(lock, [this] { return ring_->stop || ring_->filled - ring_->taken < ringBuffers; });
        return !ring_->stop;
    }

private:
    Ring* ring_;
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
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return DecodeEnd::damaged;
    DecodeEnd end = DecodeEnd::damaged;
    bool full = false;  // the last call filled the output: more may come without input
    for (;;) {
        if (!in.fill() && !full) break;  // the file ended inside a member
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
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            break;
        } else if (produced == 0 && in.avail() == 0 && !in.fill()) {
            break;  // no progress and no more input: cut inside a member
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

DecodeEnd lzmaFamily(Input& in, Out& out, bool xz) {
    const XzCalls* lz = xzCalls();
    if (!lz) return DecodeEnd::damaged;
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret init;
    if (!xz) {
        init = lz->lzma_alone_decoder(&s, decoderMemoryLimit);
    } else {
#if LZMA_VERSION >= 50040000
        lzma_mt mt = {};
        mt.flags = LZMA_CONCATENATED;
        mt.threads = usableCpus();
        mt.memlimit_threading = xzMemoryLimit();
        mt.memlimit_stop = mt.memlimit_threading;
        init = lz->lzma_stream_decoder_mt(&s, &mt);
#else
        init = lz->lzma_stream_decoder(&s, xzMemoryLimit(), LZMA_CONCATENATED);
#endif
    }
    if (init != LZMA_OK) return DecodeEnd::damaged;
    DecodeEnd end = DecodeEnd::damaged;
    for (;;) {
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
            break;
        }
        if (r != LZMA_OK && r != LZMA_BUF_ERROR) break;
        if (r == LZMA_BUF_ERROR && !more && produced == 0) break;  // the file ended inside a stream
    }
    lz->lzma_end(&s);
    return end;
}

bool atZstdFrame(Input& in) {
    if (!in.fill(4) || in.avail() < 4) return false;
    return isZstdFrame(in.data(), in.avail());
}

DecodeEnd zstd(Input& in, Out& out) {
    const ZstdCalls* zs = zstdCalls();
    if (!zs) return DecodeEnd::damaged;
    ZSTD_DCtx* z = zs->ZSTD_createDCtx();
    if (!z) return DecodeEnd::damaged;
    DecodeEnd end = DecodeEnd::damaged;
    size_t hint = 0;    // 0: between frames
    bool full = false;  // (the first frame's magic is there: formatOf saw it)
    for (;;) {
        if (hint == 0 && !atZstdFrame(in)) {
            end = DecodeEnd::end;
            break;
        }
        if (!in.fill() && !full) break;  // the file ended inside a frame
        ZSTD_inBuffer input = {in.data(), in.avail(), 0};
        ZSTD_outBuffer output = {out.data(), out.size(), 0};
        hint = zs->ZSTD_decompressStream(z, &output, &input);
        in.used(input.pos);
        full = output.pos == out.size();
        if (output.pos && !out.put(output.pos)) {
            end = DecodeEnd::stopped;
            break;
        }
        if (zs->ZSTD_isError(hint)) break;
        // No progress inside a frame: it was cut (the check at the top would
        // end the loop a round later too, once the output was not full).
        if (hint != 0 && input.pos == 0 && output.pos == 0) break;
    }
    zs->ZSTD_freeDCtx(z);
    return end;
}

}  // namespace

uint64_t decodeReadOffset() { return readOffset.load(std::memory_order_relaxed); }

void noteReadOffset(uint64_t offset) { readOffset.store(offset, std::memory_order_relaxed); }

namespace {

DecodeEnd decodeInto(int fd, Format format, Out& out) {
    Input in(fd);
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
    Ring ring;
    DecodeEnd end = DecodeEnd::damaged;
    std::thread decoder([&] {
        Out out(&ring);
        end = decodeInto(fd, format, out);
        std::lock_guard<std::mutex> lock(ring.mutex);
        ring.over = true;
        ring.changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(ring.mutex);
    for (;;) {
        ring.changed.wait(lock, [&] { return ring.over || ring.taken < ring.filled; });
        if (ring.taken == ring.filled) break;  // and over
        const size_t at = ring.taken % ringBuffers;
        lock.unlock();
        const bool more = sink(ring.buf[at].data(), ring.len[at]);
        lock.lock();
        ring.taken++;
        if (!more) ring.stop = true;
        ring.changed.notify_all();
        if (!more) break;
    }
    lock.unlock();
    decoder.join();
    return ring.stop ? DecodeEnd::stopped : end;
}
