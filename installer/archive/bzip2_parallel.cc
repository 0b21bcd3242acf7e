#include "bzip2_parallel.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs.h"

namespace {

using Sink = std::function<bool(const unsigned char*, size_t)>;

const uint64_t blockMagic = 0x314159265359, endMagic = 0x177245385090;
// A block is never longer than this: at most 900,001 symbols of at most
// 20 bits each, and its tables. A span longer than this holds no block.
const uint64_t blockBitsLimit = 3ull << 23;
const size_t scanStep = 1 << 20;  // bytes scanned between looks at the decoded blocks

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

struct BitWriter {
    std::vector<unsigned char> bytes;
    unsigned cur = 0, count = 0;

    void put(uint64_t v, unsigned n) {
        while (n-- > 0) {
            cur = cur << 1 | ((v >> n) & 1);
            if (++count == 8) {
                bytes.push_back(static_cast<unsigned char>(cur));
                cur = count = 0;
            }
        }
    }
    void finish() {
        if (count) put(0, 8 - count);
    }
};

// The block at bits [from, to) as a stream of its own: the header with the
// block size digit level, the block shifted to a byte boundary, and an end
// mark carrying the block's CRC (the stream's CRC of one block).
std::vector<unsigned char> standalone(const Bits& f, uint64_t from, uint64_t to, unsigned char level) {
    BitWriter w;
    const uint64_t n = to - from, whole = n / 8, b = from / 8;
    const unsigned s = from % 8;
    w.bytes = {'B', 'Z', 'h', level};
    w.bytes.reserve(whole + 16);
    for (uint64_t j = 0; j < whole; j++)
        w.bytes.push_back(static_cast<unsigned char>(f.p[b + j] << s | (s ? f.p[b + j + 1] >> (8 - s) : 0)));
    if (n % 8) w.put(f.at(from + whole * 8, static_cast<unsigned>(n % 8)), static_cast<unsigned>(n % 8));
    w.put(endMagic, 48);
    w.put(f.at(from + 48, 32), 32);
    w.finish();
    return w.bytes;
}

// Decodes a stream of one block; false unless it is whole and its CRCs hold.
bool decodeAlone(const Bzip2Calls* bz, std::vector<unsigned char> in, std::vector<unsigned char>* out) {
    bz_stream b = {};
    if (bz->BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return false;
    b.next_in = reinterpret_cast<char*>(in.data());
    b.avail_in = static_cast<unsigned>(in.size());
    out->resize(1 << 20);
    size_t done = 0;
    int r = BZ_OK;
    while (r == BZ_OK) {
        if (done == out->size()) out->resize(out->size() * 2);
        b.next_out = reinterpret_cast<char*>(out->data() + done);
        b.avail_out = static_cast<unsigned>(out->size() - done);
        r = bz->BZ2_bzDecompress(&b);
        const size_t before = done;
        done = out->size() - b.avail_out;
        if (r == BZ_OK && b.avail_in == 0 && done == before) break;  // wants more than the block: cut
    }
    bz->BZ2_bzDecompressEnd(&b);
    out->resize(r == BZ_STREAM_END ? done : 0);
    return r == BZ_STREAM_END;
}

struct Mark {
    uint64_t bit;
    bool end;  // an end mark; else a block magic
};

// Finds the magics at every bit position: for each shift, two bytes that
// the magic covers whole are looked up first, the whole 48 bits only where
// both fit.
struct Scanner {
    uint16_t second[256] = {}, third[256] = {};  // bit k: a block magic at shift k; bit 8 + k: an end mark
    uint64_t next = 1;                           // the byte to look at next, as the magic's second byte

    Scanner() {
        for (unsigned k = 0; k < 8; k++) {
            second[(blockMagic >> (32 + k)) & 0xff] |= static_cast<uint16_t>(1u << k);
            third[(blockMagic >> (24 + k)) & 0xff] |= static_cast<uint16_t>(1u << k);
            second[(endMagic >> (32 + k)) & 0xff] |= static_cast<uint16_t>(1u << (8 + k));
            third[(endMagic >> (24 + k)) & 0xff] |= static_cast<uint16_t>(1u << (8 + k));
        }
    }

    // Scans up to byte upto; appends the marks found, in order.
    void scan(const Bits& f, uint64_t upto, std::vector<Mark>* marks) {
        for (; next < upto && next + 1 < f.size; next++) {
            const unsigned m = second[f.p[next]] & third[f.p[next + 1]];
            if (!m) continue;
            for (unsigned k = 0; k < 8; k++) {
                const uint64_t pos = 8 * (next - 1) + k;
                if (pos + 48 > f.bits()) continue;
                if ((m >> k & 1) && f.at(pos, 48) == blockMagic) marks->push_back({pos, false});
                if ((m >> (8 + k) & 1) && f.at(pos, 48) == endMagic) marks->push_back({pos, true});
            }
        }
        if (next + 1 >= f.size) next = f.size;
    }
    bool done(const Bits& f) const { return next >= f.size; }
};

struct Job {
    uint64_t from, to;
    unsigned char level;
    bool done = false, ok = false;
    std::vector<unsigned char> out;
};

class Decoder {
public:
    Decoder(const Bits& f, const Bzip2Calls* bz, unsigned threads) : f_(f), bz_(bz), limit_(2 * threads + 2) {
        level_ = f.size > 3 ? f.p[3] : 0;
        for (unsigned i = 0; i < threads; i++) workers_.emplace_back([this] { work(); });
    }
    ~Decoder() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    DecodeEnd run(const Sink& sink);

private:
    void work();
    bool pump();
    uint64_t markAfter(uint64_t bit);
    bool scannedTo(uint64_t bit) const;
    const Mark* markAt(uint64_t bit);
    bool block(uint64_t* pos, unsigned char level, uint32_t* combined, const Sink& sink, bool* stopped);

    const Bits& f_;
    const Bzip2Calls* bz_;
    const size_t limit_;  // jobs waiting or decoded, at most
    Scanner scanner_;
    std::vector<Mark> marks_;
    size_t jobbed_ = 0;            // marks_ that have their job, or are end marks
    unsigned char level_;          // the block size digit of the stream the scan is in
    std::deque<Job> jobs_;         // in the file's order, from the front not yet handed on
    uint64_t base_ = 0, run_ = 0;  // the front's number, the next job to decode
    std::mutex mutex_;
    std::condition_variable wake_, decoded_;
    bool quit_ = false;
    std::vector<std::thread> workers_;
};

void Decoder::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || run_ < base_ + jobs_.size(); });
        if (quit_) return;
        Job* job = &jobs_[run_++ - base_];
        lock.unlock();
        job->ok = job->to - job->from <= blockBitsLimit &&
                  decodeAlone(bz_, standalone(f_, job->from, job->to, job->level), &job->out);
        lock.lock();
        job->done = true;
        decoded_.notify_all();
    }
}

// Scans on while there is room for more jobs; each block magic gets its
// job once the mark after it (or the file's end) is known. False when
// there is nothing to do.
bool Decoder::pump() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (jobs_.size() >= limit_) return false;
    }
    const bool scanned = !scanner_.done(f_);
    if (scanned) scanner_.scan(f_, scanner_.next + scanStep, &marks_);
    std::vector<Job> made;
    for (; jobbed_ < marks_.size(); jobbed_++) {
        const Mark& m = marks_[jobbed_];
        if (m.end) {
            // The next stream's block size, should this be its end.
            const uint64_t header = (m.bit + 80 + 7) / 8;
            if (header + 4 <= f_.size && f_.at(header * 8, 24) == 0x425a68 && f_.p[header + 3] >= '1' &&
                f_.p[header + 3] <= '9')
                level_ = f_.p[header + 3];
            continue;
        }
        if (jobbed_ + 1 == marks_.size() && !scanner_.done(f_)) break;
        Job job;
        job.from = m.bit;
        job.to = jobbed_ + 1 < marks_.size() ? marks_[jobbed_ + 1].bit : f_.bits();
        job.level = level_;
        made.push_back(std::move(job));
    }
    if (made.empty()) return scanned;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Job& j : made) jobs_.push_back(std::move(j));
    }
    wake_.notify_all();
    return true;
}

// True once every position up to bit has been looked at.
bool Decoder::scannedTo(uint64_t bit) const { return scanner_.done(f_) || 8 * (scanner_.next - 1) > bit; }

// The first mark after bit, or the file's end.
uint64_t Decoder::markAfter(uint64_t bit) {
    for (;;) {
        auto m = std::partition_point(marks_.begin(), marks_.end(), [bit](const Mark& x) { return x.bit <= bit; });
        if (m != marks_.end()) return m->bit;
        if (scanner_.done(f_)) return f_.bits();
        scanner_.scan(f_, scanner_.next + scanStep, &marks_);
    }
}

// The mark at bit, or null when there is none.
const Mark* Decoder::markAt(uint64_t bit) {
    while (!scannedTo(bit))
        if (!pump()) scanner_.scan(f_, scanner_.next + scanStep, &marks_);
    auto m = std::partition_point(marks_.begin(), marks_.end(), [bit](const Mark& x) { return x.bit < bit; });
    return m != marks_.end() && m->bit == bit ? &*m : nullptr;
}

// The block that starts at *pos: its job's output, or, where the job
// failed (a magic inside the block cut it short), the block decoded again
// up to each later mark in turn. Hands it on and moves *pos past it.
bool Decoder::block(uint64_t* pos, unsigned char level, uint32_t* combined, const Sink& sink, bool* stopped) {
    std::vector<unsigned char> out;
    bool ok = false, tried = false;  // tried: [*pos, to) did not decode
    uint64_t to = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (!jobs_.empty() && jobs_.front().from < *pos) {  // started at a magic inside a block
                decoded_.wait(lock, [this] { return jobs_.front().done; });
                jobs_.pop_front();
                base_++;
            }
            if (!jobs_.empty()) break;
            lock.unlock();
            if (!pump()) {
                lock.lock();
                break;
            }
            lock.lock();
        }
        if (!jobs_.empty() && jobs_.front().from == *pos) {
            while (!jobs_.front().done) {
                lock.unlock();
                const bool pumped = pump();
                lock.lock();
                if (!pumped) decoded_.wait(lock, [this] { return jobs_.front().done; });
            }
            Job& job = jobs_.front();
            ok = job.ok && job.level == level;
            tried = job.level == level;
            to = job.to;
            out.swap(job.out);
            jobs_.pop_front();
            base_++;
        }
    }
    if (to == 0) to = markAfter(*pos);
    while (!ok) {
        if (tried) {
            if (to >= f_.bits() || to - *pos > blockBitsLimit) return false;
            to = markAfter(to);
        }
        if (to - *pos <= blockBitsLimit) ok = decodeAlone(bz_, standalone(f_, *pos, to, level), &out);
        tried = true;
    }
    *combined = (*combined << 1 | *combined >> 31) ^ static_cast<uint32_t>(f_.at(*pos + 48, 32));
    *pos = to;
    noteReadOffset(to / 8);
    if (!out.empty() && !sink(out.data(), out.size())) *stopped = true;
    return true;
}

DecodeEnd Decoder::run(const Sink& sink) {
    uint64_t header = 0;  // the byte where a stream starts
    for (bool first = true;; first = false) {
        if (header + 3 > f_.size || f_.at(header * 8, 24) != 0x425a68)
            return first ? DecodeEnd::damaged : DecodeEnd::end;
        if (header + 4 > f_.size || f_.p[header + 3] < '1' || f_.p[header + 3] > '9') return DecodeEnd::damaged;
        const unsigned char level = f_.p[header + 3];
        uint64_t pos = (header + 4) * 8;
        uint32_t combined = 0;
        for (;;) {
            const Mark* m = markAt(pos);
            if (!m) return DecodeEnd::damaged;
            if (m->end) break;
            bool stopped = false;
            if (!block(&pos, level, &combined, sink, &stopped)) return DecodeEnd::damaged;
            if (stopped) return DecodeEnd::stopped;
        }
        if (pos + 80 > f_.bits() || f_.at(pos + 48, 32) != combined) return DecodeEnd::damaged;
        header = (pos + 80 + 7) / 8;
    }
}

}  // namespace

bool decodeBzip2Parallel(int fd, unsigned threads, const Sink& sink, DecodeEnd* end) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    const size_t size = static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return false;
    const Bzip2Calls* bz = bzip2Calls();
    if (!bz) {
        *end = DecodeEnd::damaged;
    } else {
        Bits f{static_cast<const unsigned char*>(map), size};
        Decoder decoder(f, bz, threads > 0 ? threads : 1);
        *end = decoder.run(sink);
    }
    munmap(map, size);
    return true;
}
