#include "feed.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "decode.h"
#include "dialogs.h"

namespace {

const int pipeSize = 1 << 20;

// The note's progress (feed.h). phase goes from feeding to over (the feed's
// end) or to cancelled (the Cancel's thread then ends the feeder), once.
struct Progress {
    enum { feeding, over, cancelled };
    NoteProgress* note = nullptr;
    double size = 0;
    int report = -1;
    std::atomic<int> phase{feeding};

    void show(uint64_t read) {
        const double almostWhole = 0.999;  // 1 means the feed is over
        if (!note || size <= 0) return;
        double f = static_cast<double>(read) / size;
        note->show(f < almostWhole ? f : almostWhole);
    }
};

// Cancel, while the feed runs: the report says so and the feeder ends,
// which ends tar's stream.
void cancelFeed(void* context) {
    Progress* progress = static_cast<Progress*>(context);
    int feeding = Progress::feeding;
    if (!progress->phase.compare_exchange_strong(feeding, Progress::cancelled)) return;  // too late
    FeedReport r;
    r.end = FeedEnd::cancelled;
    ssize_t written = write(progress->report, &r, sizeof r);
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
}

// The feed's end: from here on Cancel is too late. Where a Cancel came
// first, its thread is ending the feeder.
void endFeed(Progress* progress) {
    int feeding = Progress::feeding;
    if (!progress->phase.compare_exchange_strong(feeding, Progress::over))
        for (;;) pause();
}

bool writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// What tar gets, gathered: small pieces (headers, short members) are
// copied into one buffer and written together, so that they fill whole
// pages of the pipe (a spliced piece takes a page of its own, however
// short); pieces of batchSize or more go as they are.
const size_t batchSize = 1 << 16;

struct Batch {
    int stream;
    bool* tarReads;  // false once tar went away or was cut off
    std::vector<char> buf;

    bool flush() {
        if (*tarReads && !buf.empty()) *tarReads = writeAll(stream, buf.data(), buf.size());
        buf.clear();
        return *tarReads;
    }
    void put(const char* data, size_t n) {
        if (!*tarReads) return;
        if (buf.size() + n > batchSize && !flush()) return;
        if (n >= batchSize) {
            *tarReads = writeAll(stream, data, n);
        } else {
            buf.insert(buf.end(), data, data + n);
        }
    }
    // Adds n bytes of the file at *offset; false when the file holds fewer.
    bool readIn(int fd, off_t* offset, size_t n) {
        const size_t start = buf.size();
        buf.resize(start + n);
        for (size_t at = start; at < buf.size();) {
            ssize_t got = pread(fd, buf.data() + at, buf.size() - at, *offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                buf.resize(start);
                return false;
            }
            at += static_cast<size_t>(got);
            *offset += got;
        }
        return true;
    }
};

// Hands n bytes of the file at *offset to the pipe: spliced, without
// passing through the feeder, where the file system allows it.
bool spliceOrCopy(int fd, off_t* offset, int stream, uint64_t n, Progress* progress) {
    static char buf[1 << 16];
    while (n > 0) {
        size_t piece = n < (1u << 20) ? static_cast<size_t>(n) : 1u << 20;
        ssize_t moved = splice(fd, offset, stream, nullptr, piece, SPLICE_F_MORE);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
            ssize_t got = pread(fd, buf, piece < sizeof buf ? piece : sizeof buf, *offset);
            if (got <= 0 || !writeAll(stream, buf, static_cast<size_t>(got))) return false;
            moved = got;
            *offset += got;
        }
        if (moved <= 0) return false;
        n -= static_cast<uint64_t>(moved);
        progress->show(static_cast<uint64_t>(*offset));
    }
    return true;
}

// Once the filter has refused a member, tar gets nothing more: it ends at the
// boundary of the last member let through (the filter goes on counting).
void closeOnRefusal(const TarFilter& filter, Batch* batch) {
    if (*batch->tarReads && filter.refused) {
        batch->flush();
        close(batch->stream);
        *batch->tarReads = false;
    }
}

// A plain tar: headers read and judged block by block, the members' data
// spliced from the file into the pipe (short ones copied into the batch).
// Returns as the decoders do.
DecodeEnd feedPlain(int fd, TarFilter* filter, Batch* batch, Progress* progress) {
    bool* tarReads = batch->tarReads;
    off_t offset = 0;
    unsigned char block[tarBlock];
    while (filter->state == TarState::more) {
        if (!*tarReads && !filter->refused) return DecodeEnd::stopped;  // tar went away
        if (uint64_t ahead = dataAhead(*filter)) {
            struct stat st;
            if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size - offset) < ahead) return DecodeEnd::damaged;
            if (*tarReads && ahead < batchSize) {
                if (batch->buf.size() + ahead > batchSize) batch->flush();
                if (*tarReads && !batch->readIn(fd, &offset, static_cast<size_t>(ahead))) return DecodeEnd::damaged;
                progress->show(static_cast<uint64_t>(offset));
            } else if (*tarReads) {
                if (batch->flush() && !spliceOrCopy(fd, &offset, batch->stream, ahead, progress)) *tarReads = false;
                if (!*tarReads) return DecodeEnd::stopped;
            }
            if (!*tarReads) offset += static_cast<off_t>(ahead);
            skipData(filter, ahead);
            continue;
        }
        ssize_t n = pread(fd, block, sizeof block, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? DecodeEnd::end : DecodeEnd::damaged;
        offset += n;
        progress->show(static_cast<uint64_t>(offset));
        filterTar(filter, block, static_cast<size_t>(n));
        closeOnRefusal(*filter, batch);
    }
    return DecodeEnd::stopped;
}

// The feeder's whole life, in the child: decode, filter, feed, report.
void feed(int fd, Format format, const Allowance& allowance, NoteProgress* note, int stream, int report) {
    signal(SIGPIPE, SIG_IGN);  // tar may stop reading: writes then fail
    Progress progress;
    struct stat st;
    progress.note = note;
    progress.size = fstat(fd, &st) == 0 ? static_cast<double>(st.st_size) : 0;
    progress.report = report;
    if (note) note->start(cancelFeed, &progress);
    progress.show(0);
    TarFilter filter;
    filter.blockSize = allowance.blockSize;
    filter.admit = [&](const TarCount& c) {
        return c.bytes <= allowance.bytes && c.blocks <= allowance.blocks && c.entries <= allowance.inodes;
    };
    bool tarReads = true;
    Batch batch{stream, &tarReads, {}};
    batch.buf.reserve(batchSize);
    filter.out = [&](const char* data, size_t n) { batch.put(data, n); };
    DecodeEnd decoded = format == Format::tar ? feedPlain(fd, &filter, &batch, &progress)
                                              : decodeArchive(fd, format, [&](const unsigned char* data, size_t n) {
                                                    progress.show(decodeReadOffset());
                                                    TarState state = filterTar(&filter, data, n);
                                                    closeOnRefusal(filter, &batch);
                                                    // Past a refused member, the rest is still counted.
                                                    return state == TarState::more && (tarReads || filter.refused);
                                                });
    endFeed(&progress);
    if (batch.flush()) close(stream);
    FeedReport r;
    r.fed = filter.fed;
    r.total = filter.total;
    const bool cut = decoded == DecodeEnd::damaged || filter.state == TarState::damaged ||
                     (decoded == DecodeEnd::end && tarStreamCut(filter));
    if (filter.refused) {
        r.end = FeedEnd::refused;
    } else if (cut) {
        r.end = FeedEnd::damaged;
    } else {
        r.end = FeedEnd::fed;
    }
    const bool whole = filter.state == TarState::ended || (decoded == DecodeEnd::end && !cut);
    if (note) {
        if (r.end == FeedEnd::fed && whole) note->show(1);
        note->finish();
    }
    ssize_t written = write(report, &r, sizeof r);
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
}

}  // namespace

bool startFeeder(int fd, Format format, const Allowance& allowance, NoteProgress* progress, Feeder* feeder) {
    int stream[2], report[2];
    if (pipe2(stream, O_CLOEXEC) != 0) return false;
    fcntl(stream[1], F_SETPIPE_SZ, pipeSize);  // fewer switches between feeder and tar
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(stream[0]);
        close(stream[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(stream[0]);
        close(report[0]);
        feed(fd, format, allowance, progress, stream[1], report[1]);
    }
    close(stream[1]);
    close(report[1]);
    if (pid < 0) {
        close(stream[0]);
        close(report[0]);
        return false;
    }
    feeder->pid = pid;
    feeder->stream = stream[0];
    feeder->report = report[0];
    return true;
}

FeedReport finishFeeder(Feeder* feeder) {
    FeedReport r;
    if (feeder->pid < 0) return r;
    close(feeder->stream);  // a feeder still writing then finds no reader
    ssize_t got;
    do {
        got = read(feeder->report, &r, sizeof r);
    } while (got < 0 && errno == EINTR);
    close(feeder->report);
    while (waitpid(feeder->pid, nullptr, 0) < 0 && errno == EINTR) {}
    if (got != static_cast<ssize_t>(sizeof r)) r = FeedReport();  // it died: nothing is known
    feeder->pid = -1;
    return r;
}
