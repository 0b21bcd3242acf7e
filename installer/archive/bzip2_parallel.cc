#include "installer/archive/bzip2_parallel.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "installer/archive/codecs.h"
#include "installer/archive/decoder_pace.h"
#include "installer/archive/mapping.h"

namespace {

using Sink = std::function<bool(const unsigned char*, size_t)>;

const uint64_t blockMagic = 0x314159265359, endMagic = 0x177245385090;
const unsigned magicBits = 48;
// A block is never longer than this: at most 900,001 symbols of at most
// 20 bits each, and its tables. A span longer than this holds no block.
const uint64_t blockBitsLimit = 3ull << 23;
const size_t scanStep = 1 << 20;       // bytes scanned between looks at the decoded blocks
const size_t inputPiece = 1 << 16;     // shifted bytes handed to libbz2 at a time
const size_t firstOutput = 1 << 20;    // a block's output buffer to begin with
const size_t workerStack = 256 << 10;  // libbz2 keeps its state on the heap

// The mapped file, read bit by bit, most significant bit first.
struct Bits {
    const unsigned char* p;
    uint64_t size;  // bytes

    // n bits (at most 57) from bit position pos; bits past the end are 0.
    uint64_t at(uint64_t pos, unsigned n) const {
        uint64_t v = 0, b = pos / 8;
        for (uint64_t i = b; i < b + 8; i++) v = v << 8 | (i < size ? p[i] : 0);
        return (v << (pos % 8)) >> (64 - n);
    }
    uint64_t bits() const { return size * 8; }
};

// An array of a trivially copyable T that grows without exceptions:
// reserve and push say false where the memory cannot be had.
template <class T>
struct Grown {
    T* p = nullptr;
    size_t size = 0, capacity = 0;

    Grown() = default;
    Grown(const Grown&) = delete;
    Grown& operator=(const Grown&) = delete;
    ~Grown() { free(p); }

    bool reserve(size_t n) {
        if (n <= capacity) return true;
        if (n > SIZE_MAX / sizeof(T)) return false;
        void* q = realloc(p, n * sizeof(T));
        if (!q) return false;
        p = static_cast<T*>(q);
        capacity = n;
        return true;
    }
    bool push(const T& v) {
        if (size == capacity && !reserve(capacity ? 2 * capacity : 1024)) return false;
        p[size++] = v;
        return true;
    }
    void swap(Grown& o) {
        std::swap(p, o.p);
        std::swap(size, o.size);
        std::swap(capacity, o.capacity);
    }
    void release() {
        free(p);
        p = nullptr;
        size = capacity = 0;
    }
    const T* begin() const { return p; }
    const T* end() const { return p + size; }
    void dropFront(size_t n) {
        memmove(p, p + n, (size - n) * sizeof(T));
        size -= n;
    }
};

// Bytes of their own.
using Bytes = Grown<unsigned char>;

// The stream that decodes one block on its own: the header with the block
// size digit, then the file's bits from the block's magic on, shifted to a
// byte boundary (bits past the file's end are 0).
class BlockStream {
public:
    BlockStream(const Bits& f, uint64_t from, unsigned char level)
        : f_(f), first_(from / 8), shift_(from % 8), header_{'B', 'Z', 'h', level} {}

    // Up to n bytes of the stream from byte at, pointing into the file
    // where no shift is needed, else shifted into buf (inputPiece bytes);
    // returns how many.
    size_t get(uint64_t at, size_t n, unsigned char* buf, const unsigned char** data) const {
        if (at < sizeof header_) {
            *data = header_ + at;
            return std::min<size_t>(n, sizeof header_ - at);
        }
        n = std::min(n, inputPiece);
        const uint64_t b = first_ + at - sizeof header_;
        if (shift_ == 0 && b + n <= f_.size) {
            *data = f_.p + b;
            return n;
        }
        for (size_t j = 0; j < n; j++) {
            const unsigned hi = b + j < f_.size ? f_.p[b + j] : 0, lo = b + j + 1 < f_.size ? f_.p[b + j + 1] : 0;
            buf[j] = static_cast<unsigned char>(hi << shift_ | (shift_ ? lo >> (8 - shift_) : 0));
        }
        *data = buf;
        return n;
    }

private:
    const Bits& f_;
    const uint64_t first_;
    const unsigned shift_;
    const unsigned char header_[4];
};

// ok: the block is whole, its CRC holds and a magic follows it; more: the
// input given ended first (the block may go on); cut: the file ends inside
// the block or the magic after it.
enum class BlockEnd { ok, damaged, more, cut, noMemory };

BlockEnd libraryEnd(int r) { return r == BZ_MEM_ERROR ? BlockEnd::noMemory : BlockEnd::damaged; }

// Decodes the block whose magic is at bit from, with libbz2 reading the
// file's bits up to bit limit and the magic's length after it. libbz2
// reads a bit only when it needs it and writes no output while it has no
// room for it: given none, it stops once the block's data are read, which
// tells the byte they end in. On ok, *out holds the block's bytes and the
// next magic starts within the 8 bits from *next. progress: the read
// offset is noted as it goes.
BlockEnd decodeBlock(const Bzip2Calls* bz, const Bits& f, uint64_t from, uint64_t limit, unsigned char level,
                     bool progress, Bytes* out, uint64_t* next) {
    const BlockStream stream(f, from, level);
    const uint64_t given = std::min(limit + magicBits, f.bits());
    const uint64_t inputEnd = 4 + (given - from + 7) / 8;  // stream bytes given at most
    const uint64_t realEnd = 4 + (f.bits() - from) / 8;    // stream bytes whose bits are all in the file
    unsigned char* piece = static_cast<unsigned char*>(malloc(inputPiece));
    if (!piece) return BlockEnd::noMemory;
    bz_stream b = {};
    int r = bz->BZ2_bzDecompressInit(&b, 0, 0);
    if (r != BZ_OK) {
        free(piece);
        return libraryEnd(r);
    }
    auto consumed = [&b] { return static_cast<uint64_t>(b.total_in_hi32) << 32 | b.total_in_lo32; };
    char none;
    uint64_t fed = 0;
    BlockEnd end = given == f.bits() ? BlockEnd::cut : BlockEnd::more;
    bool read = false;  // the block's data all read
    while (!read) {
        if (b.avail_in == 0) {
            if (fed == inputEnd) break;
            const unsigned char* data;
            const size_t n = stream.get(fed, static_cast<size_t>(inputEnd - fed), piece, &data);
            b.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(data));
            b.avail_in = static_cast<unsigned>(n);
            fed += n;
        }
        b.next_out = &none;
        b.avail_out = 0;
        r = bz->BZ2_bzDecompress(&b);
        if (r != BZ_OK) {
            end = r == BZ_DATA_ERROR && consumed() > realEnd ? BlockEnd::cut : libraryEnd(r);
            break;
        }
        if (progress && consumed() > 4) noteReadOffset(from / 8 + consumed() - 4);
        read = b.avail_in > 0;  // it stopped with input left: for room for the output
    }
    if (read) {
        const uint64_t t = consumed();
        *next = from + 8 * t - 39;  // the data's last bit is in the stream's byte t - 1
        b.avail_in = 0;
        out->size = 0;
        if (*next + magicBits > f.bits())
            end = BlockEnd::cut;  // no room for the magic after it
        else
            end = out->reserve(firstOutput) ? BlockEnd::ok : BlockEnd::noMemory;
        while (end == BlockEnd::ok) {
            const size_t room = std::min<size_t>(out->capacity - out->size, 1u << 30);
            b.next_out = reinterpret_cast<char*>(out->p + out->size);
            b.avail_out = static_cast<unsigned>(room);
            r = bz->BZ2_bzDecompress(&b);
            out->size += room - b.avail_out;
            if (r != BZ_OK) {
                end = libraryEnd(r);  // the block's CRC fails
            } else if (b.avail_out > 0) {
                break;  // all out, the CRC checked: libbz2 waits for the next magic
            } else if (!out->reserve(out->capacity * 2)) {
                end = BlockEnd::noMemory;
            }
        }
        if (end == BlockEnd::ok) {
            // The magic, where the data end: libbz2 checks it (and then
            // waits for the CRC after it).
            unsigned char tail[6];
            const unsigned char* data;
            for (size_t n = 0; n < sizeof tail;) {
                const size_t got = stream.get(t + n, sizeof tail - n, piece, &data);
                memcpy(tail + n, data, got);
                n += got;
            }
            b.next_in = reinterpret_cast<char*>(tail);
            b.avail_in = sizeof tail;
            b.next_out = &none;
            b.avail_out = 0;
            r = bz->BZ2_bzDecompress(&b);
            if (r != BZ_OK) end = *next + 7 + magicBits > f.bits() ? BlockEnd::cut : libraryEnd(r);
        }
    }
    bz->BZ2_bzDecompressEnd(&b);
    free(piece);
    return end;
}

struct Mark {
    uint64_t bit;
    bool end;  // an end mark; else a block magic
};

// The marks found so far, in the file's order.
using Marks = Grown<Mark>;

// Finds the magics at every bit position: for each shift, two bytes that
// the magic covers whole are looked up first, the whole 48 bits only where
// both fit.
struct Scanner {
    uint16_t second[256] = {}, third[256] = {};  // bit k: a block magic at shift k; bit 8 + k: an end mark
    uint64_t next = 1;                           // the byte to look at next, as the magic's second byte
    bool noMemory = false;                       // a mark found could not be kept

    Scanner() {
        for (unsigned k = 0; k < 8; k++) {
            second[(blockMagic >> (32 + k)) & 0xff] |= static_cast<uint16_t>(1u << k);
            third[(blockMagic >> (24 + k)) & 0xff] |= static_cast<uint16_t>(1u << k);
            second[(endMagic >> (32 + k)) & 0xff] |= static_cast<uint16_t>(1u << (8 + k));
            third[(endMagic >> (24 + k)) & 0xff] |= static_cast<uint16_t>(1u << (8 + k));
        }
    }

    // Scans up to byte upto; appends the marks found, in order.
    void scan(const Bits& f, uint64_t upto, Marks* marks) {
        for (; next < upto && next + 1 < f.size; next++) {
            const unsigned m = second[f.p[next]] & third[f.p[next + 1]];
            if (!m) continue;
            for (unsigned k = 0; k < 8; k++) {
                const uint64_t pos = 8 * (next - 1) + k;
                if (pos + magicBits > f.bits()) continue;
                if ((m >> k & 1) && f.at(pos, magicBits) == blockMagic && !marks->push({pos, false})) noMemory = true;
                if ((m >> (8 + k) & 1) && f.at(pos, magicBits) == endMagic && !marks->push({pos, true}))
                    noMemory = true;
            }
            if (noMemory) return;  // (this byte looked at again later, were it ever)
        }
        if (next + 1 >= f.size) next = f.size;
    }
    bool done(const Bits& f) const { return next >= f.size; }
};

struct Job {
    uint64_t from = 0, to = 0;
    unsigned char level = 0;
    bool done = false;
    BlockEnd end = BlockEnd::more;
    uint64_t next = 0;
    Bytes out;
};

// The jobs in the file's order, numbered from 0: first to last - 1 are
// waiting or decoded, in slots that each hold one.
struct Jobs {
    Job* slots = nullptr;
    size_t capacity = 0;
    uint64_t first = 0, last = 0;

    bool empty() const { return first == last; }
    size_t size() const { return static_cast<size_t>(last - first); }
    Job& at(uint64_t n) { return slots[n % capacity]; }
    Job& front() { return at(first); }
};

class Decoder {
public:
    Decoder(const Bits& f, const Bzip2Calls* bz) : f_(f), bz_(bz) {
        level_ = f.size > 3 ? f.p[3] : 0;
        pthread_mutex_init(&mutex_, nullptr);
        pthread_cond_init(&wake_, nullptr);
        pthread_cond_init(&decoded_, nullptr);
    }
    ~Decoder() {
        stopWorkers();
        delete[] jobs_.slots;
        delete[] threads_;
        delete[] named_;
        pthread_cond_destroy(&decoded_);
        pthread_cond_destroy(&wake_);
        pthread_mutex_destroy(&mutex_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Makes up to threads workers, as many as the system lets it.
    void startWorkers(unsigned threads);
    DecodeEnd run(const Sink& sink);
    Bzip2Work work() const { return work_; }

private:
    struct Worker {
        Decoder* decoder;
        unsigned index;
    };
    static void* workerMain(void* self);
    void serve(unsigned index);
    void pace();
    void stopWorkers();
    bool scanOn();
    bool pump();
    bool scannedTo(uint64_t bit) const;
    const Mark* markAt(uint64_t bit);
    const Mark* markWithin(uint64_t from, uint64_t bits);
    BlockEnd decodeOwn(uint64_t from, unsigned char level, Bytes* out, uint64_t* next);
    bool block(uint64_t* pos, unsigned char level, uint32_t* combined, const Sink& sink, bool* stopped,
               DecodeEnd* failed);

    const Bits& f_;
    const Bzip2Calls* bz_;
    Scanner scanner_;
    Marks marks_;
    size_t jobbed_ = 0;    // marks_ that have their job, or are end marks
    unsigned char level_;  // the block size digit of the stream the scan is in
    Jobs jobs_;            // from the front not yet handed on
    uint64_t run_ = 0;     // the next job to decode
    pthread_mutex_t mutex_;
    pthread_cond_t wake_, decoded_;
    bool quit_ = false;
    pthread_t* threads_ = nullptr;
    Worker* named_ = nullptr;  // what each worker is told
    unsigned workers_ = 0;
    unsigned running_ = 0;  // the workers that may take a job: the first ones
    // The stretch being weighed (decoderPaceStretch): its start, and the
    // workers' CPU time together then and so far.
    uint64_t stretchFrom_ = 0, stretchBusy_ = 0, busy_ = 0;
    Bzip2Work work_;
};

void* Decoder::workerMain(void* self) {
    const Worker* w = static_cast<Worker*>(self);
    w->decoder->serve(w->index);
    return nullptr;
}

void Decoder::startWorkers(unsigned threads) {
    if (threads == 0) return;
    const size_t capacity = 2 * static_cast<size_t>(threads) + 2;
    jobs_.slots = new (std::nothrow_t{}) Job[capacity];
    threads_ = new (std::nothrow_t{}) pthread_t[threads];
    named_ = new (std::nothrow_t{}) Worker[threads];
    pthread_attr_t attr;
    if (!jobs_.slots || !threads_ || !named_ || pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, workerStack);
    running_ = threads;  // (read by the workers under the mutex only)
    for (; workers_ < threads; workers_++) {
        named_[workers_] = Worker{this, workers_};
        if (pthread_create(&threads_[workers_], &attr, workerMain, &named_[workers_]) != 0) break;
    }
    pthread_attr_destroy(&attr);
    pthread_mutex_lock(&mutex_);
    running_ = workers_;
    pthread_mutex_unlock(&mutex_);
    work_.leastRunning = workers_;
    stretchFrom_ = monotonicNs();
    // Jobs ahead for the workers there are (none is pushed before this).
    jobs_.capacity = std::min(capacity, 2 * static_cast<size_t>(workers_) + 2);
    work_.workers = workers_;
}

// Ends the workers, and drops their jobs: the calling thread decodes alone
// from here on.
void Decoder::stopWorkers() {
    pthread_mutex_lock(&mutex_);
    quit_ = true;
    pthread_cond_broadcast(&wake_);
    pthread_mutex_unlock(&mutex_);
    for (unsigned i = 0; i < workers_; i++) pthread_join(threads_[i], nullptr);
    workers_ = 0;
    for (; !jobs_.empty(); jobs_.first++) jobs_.front().out.release();
}

void Decoder::serve(unsigned index) {
    pthread_mutex_lock(&mutex_);
    for (;;) {
        while (!quit_ && (run_ == jobs_.last || index >= running_)) pthread_cond_wait(&wake_, &mutex_);
        if (quit_) break;
        Job* job = &jobs_.at(run_++);
        pthread_mutex_unlock(&mutex_);
        const uint64_t cpu = threadCpuNs();
        const uint64_t limit = std::min(job->to, job->from + blockBitsLimit);
        job->end = decodeBlock(bz_, f_, job->from, limit, job->level, false, &job->out, &job->next);
        if (job->end == BlockEnd::ok && (job->to < job->next || job->to > job->next + 7))
            job->end = BlockEnd::more;  // a magic inside the block: it ends further on
        const uint64_t spent = threadCpuNs() - cpu;
        pthread_mutex_lock(&mutex_);
        busy_ += spent;
        job->done = true;
        pthread_cond_broadcast(&decoded_);
    }
    pthread_mutex_unlock(&mutex_);
}

// Once a stretch is over: as many workers take jobs next as the CPU time
// they used in it calls for.
void Decoder::pace() {
    const uint64_t now = monotonicNs();
    if (workers_ < 2 || now - stretchFrom_ < decoderPaceStretch) return;
    pthread_mutex_lock(&mutex_);
    const unsigned next = decodersToRun(workers_, busy_ - stretchBusy_, now - stretchFrom_);
    stretchBusy_ = busy_;
    if (next > running_) pthread_cond_broadcast(&wake_);
    running_ = next;
    pthread_mutex_unlock(&mutex_);
    stretchFrom_ = now;
    work_.leastRunning = std::min(work_.leastRunning, next);
}

// Scans the next step; false when the scan is over (or a mark could not be
// kept).
bool Decoder::scanOn() {
    if (scanner_.done(f_) || scanner_.noMemory) return false;
    scanner_.scan(f_, scanner_.next + scanStep, &marks_);
    return true;
}

// Scans on while there is room for more jobs; each block magic gets its
// job once the mark after it (or the file's end) is known. False when
// there is nothing to do.
bool Decoder::pump() {
    if (workers_ == 0) return false;
    pthread_mutex_lock(&mutex_);
    const bool full = jobs_.size() >= jobs_.capacity;
    pthread_mutex_unlock(&mutex_);
    if (full) return false;
    const bool scanned = scanOn();
    bool made = false;
    pthread_mutex_lock(&mutex_);
    for (; jobbed_ < marks_.size && jobs_.size() < jobs_.capacity; jobbed_++) {
        const Mark& m = marks_.p[jobbed_];
        if (m.end) {
            // The next stream's block size, should this be its end.
            const uint64_t header = (m.bit + 80 + 7) / 8;
            if (header + 4 <= f_.size && f_.at(header * 8, 24) == 0x425a68 && f_.p[header + 3] >= '1' &&
                f_.p[header + 3] <= '9')
                level_ = f_.p[header + 3];
            continue;
        }
        if (jobbed_ + 1 == marks_.size && !scanner_.done(f_)) break;
        Job& job = jobs_.at(jobs_.last++);
        job.from = m.bit;
        job.to = jobbed_ + 1 < marks_.size ? marks_.p[jobbed_ + 1].bit : f_.bits();
        job.level = level_;
        job.done = false;
        made = true;
    }
    if (made) pthread_cond_broadcast(&wake_);
    pthread_mutex_unlock(&mutex_);
    return made || scanned;
}

// True once every position up to bit has been looked at.
bool Decoder::scannedTo(uint64_t bit) const { return scanner_.done(f_) || 8 * (scanner_.next - 1) > bit; }

// The mark at bit, or null when there is none.
const Mark* Decoder::markAt(uint64_t bit) {
    while (!scannedTo(bit))
        if (!pump() && !scanOn()) break;
    auto m = std::partition_point(marks_.begin(), marks_.end(), [bit](const Mark& x) { return x.bit < bit; });
    return m != marks_.end() && m->bit == bit ? m : nullptr;
}

// The mark within the 8 bits from bit from, or null (two never are).
const Mark* Decoder::markWithin(uint64_t from, uint64_t bits) {
    while (!scannedTo(from + bits - 1) && scanOn()) {}
    auto m = std::partition_point(marks_.begin(), marks_.end(), [from](const Mark& x) { return x.bit < from; });
    return m != marks_.end() && m->bit < from + bits ? m : nullptr;
}

// The block at from, decoded on the calling thread, read on as far as a
// block may go. Where it cannot have the memory, the workers are ended for
// theirs, and it tries once more.
BlockEnd Decoder::decodeOwn(uint64_t from, unsigned char level, Bytes* out, uint64_t* next) {
    const uint64_t limit = std::min(f_.bits(), from + blockBitsLimit);
    work_.ownBlocks++;
    BlockEnd got = decodeBlock(bz_, f_, from, limit, level, true, out, next);
    if (got == BlockEnd::noMemory && workers_ > 0) {
        out->release();
        stopWorkers();
        got = decodeBlock(bz_, f_, from, limit, level, true, out, next);
    }
    return got;
}

// The block that starts at *pos: its job's output, or, where the job could
// not tell where the block ends (a magic inside it) or had no memory, the
// block decoded on this thread. Hands it on and moves *pos past it; false
// (and *failed) where it is not whole.
bool Decoder::block(uint64_t* pos, unsigned char level, uint32_t* combined, const Sink& sink, bool* stopped,
                    DecodeEnd* failed) {
    Bytes out;
    BlockEnd got = BlockEnd::more;  // (not decoded yet)
    uint64_t next = 0, to = 0;
    if (workers_ > 0) {
        pthread_mutex_lock(&mutex_);
        for (;;) {
            while (!jobs_.empty() && jobs_.front().from < *pos) {  // started at a magic inside a block
                while (!jobs_.front().done) pthread_cond_wait(&decoded_, &mutex_);
                jobs_.front().out.release();
                jobs_.first++;
            }
            if (!jobs_.empty()) break;
            pthread_mutex_unlock(&mutex_);
            const bool pumped = pump();
            pthread_mutex_lock(&mutex_);
            if (!pumped) break;
        }
        if (!jobs_.empty() && jobs_.front().from == *pos) {
            while (!jobs_.front().done) {
                pthread_mutex_unlock(&mutex_);
                const bool pumped = pump();
                pthread_mutex_lock(&mutex_);
                if (!pumped)
                    while (!jobs_.front().done) pthread_cond_wait(&decoded_, &mutex_);
            }
            Job& job = jobs_.front();
            if (job.level == level) {  // else decoded as a block of another size: again
                got = job.end;
                next = job.next;
                to = job.to;
                out.swap(job.out);
            }
            job.out.release();
            jobs_.first++;
        }
        pthread_mutex_unlock(&mutex_);
    }
    if (got == BlockEnd::more || got == BlockEnd::noMemory) {
        got = decodeOwn(*pos, level, &out, &next);
        if (got == BlockEnd::ok) {
            const Mark* m = markWithin(next, 8);
            if (m) to = m->bit;
            if (!m) got = scanner_.noMemory ? BlockEnd::noMemory : BlockEnd::damaged;
        }
    }
    switch (got) {
    case BlockEnd::ok: break;
    case BlockEnd::cut: *failed = DecodeEnd::cut; return false;
    case BlockEnd::noMemory: *failed = DecodeEnd::noMemory; return false;
    case BlockEnd::more:  // longer than a block can be
    case BlockEnd::damaged: *failed = DecodeEnd::damaged; return false;
    }
    *combined = (*combined << 1 | *combined >> 31) ^ static_cast<uint32_t>(f_.at(*pos + magicBits, 32));
    *pos = to;
    work_.blocks++;
    noteReadOffset(to / 8);
    pace();
    // The marks behind, once many, are dropped.
    const size_t behind = static_cast<size_t>(
        std::partition_point(marks_.begin(), marks_.begin() + jobbed_, [to](const Mark& x) { return x.bit < to; }) -
        marks_.begin());
    if (behind >= 4096 && 2 * behind >= marks_.size) {
        marks_.dropFront(behind);
        jobbed_ -= behind;
    }
    if (out.size > 0 && !sink(out.p, out.size)) *stopped = true;
    return true;
}

DecodeEnd Decoder::run(const Sink& sink) {
    uint64_t header = 0;  // the byte where a stream starts
    for (bool first = true;; first = false) {
        if (header + 3 > f_.size || f_.at(header * 8, 24) != 0x425a68)
            return first ? DecodeEnd::damaged : DecodeEnd::end;
        if (header + 4 > f_.size) return DecodeEnd::cut;
        if (f_.p[header + 3] < '1' || f_.p[header + 3] > '9') return DecodeEnd::damaged;
        const unsigned char level = f_.p[header + 3];
        uint64_t pos = (header + 4) * 8;
        uint32_t combined = 0;
        for (;;) {
            const Mark* m = markAt(pos);
            if (!m && scanner_.noMemory) return DecodeEnd::noMemory;
            if (!m) return pos + magicBits > f_.bits() ? DecodeEnd::cut : DecodeEnd::damaged;
            if (m->end) break;
            bool stopped = false;
            DecodeEnd failed;
            if (!block(&pos, level, &combined, sink, &stopped, &failed)) return failed;
            if (stopped) return DecodeEnd::stopped;
        }
        if (pos + magicBits + 32 > f_.bits()) return DecodeEnd::cut;
        if (f_.at(pos + magicBits, 32) != combined) return DecodeEnd::damaged;
        header = (pos + magicBits + 32 + 7) / 8;
    }
}

}  // namespace

bool decodeBzip2Parallel(int fd, unsigned threads, const Sink& sink, DecodeEnd* end, Bzip2Work* work) {
    FileMapping map;
    if (!mapFile(fd, &map)) return false;
    const Bzip2Calls* bz = bzip2Calls();
    if (!bz) {
        *end = DecodeEnd::damaged;
    } else {
        const Bits f{map.data, map.size};
        Decoder decoder(f, bz);
        decoder.startWorkers(threads);
        *end = decoder.run(sink);
        if (work) *work = decoder.work();
    }
    unmapFile(&map);
    return true;
}
