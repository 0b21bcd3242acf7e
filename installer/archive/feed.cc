#include "installer/archive/feed.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "installer/archive/decode.h"
#include "installer/base/note_progress.h"
#include "installer/archive/mapping.h"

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
    // The status is not read: the parent goes by the report (one not whole
    // reads as a feeder that died).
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

// What tar gets, gathered and written with one writev: pieces that lie
// in the bytes the batch holds on to (held: they stay put until the
// flush) are pointed at, other pieces (the headers the filter makes) are
// copied. So small pieces fill whole pages of the pipe (a spliced piece
// takes a page of its own, however short), and nothing is copied twice.
const size_t batchSize = 1 << 18;
const size_t batchPieces = 1024;  // IOV_MAX

struct Batch {
    struct Piece {
        const char* at;  // null: the next n bytes of own
        size_t n;
    };
    int stream;
    bool* tarReads;  // false once tar went away or was cut off
    const char* heldFrom = nullptr;
    const char* heldTo = nullptr;
    std::vector<char> own;
    std::vector<Piece> pieces;
    size_t bytes = 0;

    void hold(const unsigned char* data, size_t n) {
        heldFrom = reinterpret_cast<const char*>(data);
        heldTo = heldFrom + n;
    }
    bool flush() {
        if (*tarReads && !pieces.empty()) *tarReads = writePieces();
        pieces.clear();
        own.clear();
        bytes = 0;
        return *tarReads;
    }
    void put(const char* data, size_t n) {
        if (!*tarReads || n == 0) return;
        const std::less_equal<const char*> atOrBefore;  // (a total order, for any two pointers)
        if (atOrBefore(heldFrom, data) && atOrBefore(data + n, heldTo)) {
            pieces.push_back({data, n});
        } else {
            own.insert(own.end(), data, data + n);
            pieces.push_back({nullptr, n});
        }
        bytes += n;
        if (bytes >= batchSize || pieces.size() >= batchPieces) flush();
    }

private:
    bool writePieces() {
        std::vector<struct iovec> iov(pieces.size());
        const char* mine = own.data();
        for (size_t i = 0; i < pieces.size(); i++) {
            const char* at = pieces[i].at ? pieces[i].at : mine;
            if (!pieces[i].at) mine += pieces[i].n;
            iov[i] = {const_cast<char*>(at), pieces[i].n};
        }
        for (size_t i = 0; i < iov.size();) {
            ssize_t n = writev(stream, &iov[i], static_cast<int>(iov.size() - i));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            size_t done = static_cast<size_t>(n);
            for (; i < iov.size() && done >= iov[i].iov_len; i++) done -= iov[i].iov_len;
            if (i < iov.size()) {
                iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + done;
                iov[i].iov_len -= done;
            }
        }
        return true;
    }
};

// Once the filter has refused a member, tar gets nothing more: it ends at the
// boundary of the last member let through (the filter goes on counting).
void closeOnRefusal(const TarFilter& filter, Batch* batch) {
    if (*batch->tarReads && filter.refused) {
        batch->flush();
        close(batch->stream);
        *batch->tarReads = false;
    }
}

// Members' data of this size or more are spliced from the file into the
// pipe, without passing through the feeder; shorter ones are gathered.
const uint64_t spliceFrom = 1 << 14;

// Hands n bytes of the file at offset to the pipe, adding what it moved
// to *moved. False when it could not move them all (errno tells why).
bool spliceData(int fd, off_t offset, int stream, uint64_t n, Progress* progress, uint64_t* moved) {
    errno = 0;  // (a file cut short moves 0 bytes, with no error)
    while (n > 0) {
        size_t piece = n < (1u << 20) ? static_cast<size_t>(n) : 1u << 20;
        ssize_t got = splice(fd, &offset, stream, nullptr, piece, SPLICE_F_MORE);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        n -= static_cast<uint64_t>(got);
        *moved += static_cast<uint64_t>(got);
        progress->show(static_cast<uint64_t>(offset));
    }
    return true;
}

// A plain tar, mapped: headers and short members' data go through the
// filter (gathered, pointing into the mapping), longer data are spliced.
// False when the file cannot be mapped or spliced from (nothing was fed);
// otherwise *end is what the decoders return. The file is read as long as
// it was when the feed began; a download cut meanwhile ends the feeder
// (SIGBUS), never with data that were not in it.
bool feedPlain(int fd, TarFilter* filter, Batch* batch, Progress* progress, DecodeEnd* end) {
    FileMapping map;
    if (!mapFile(fd, &map, MapAccess::sequential)) return false;
    const size_t size = map.size;
    const unsigned char* file = map.data;
    batch->hold(file, size);
    bool* tarReads = batch->tarReads;
    size_t offset = 0;
    bool canSplice = true;
    *end = DecodeEnd::stopped;
    while (filter->state == TarState::more) {
        if (!*tarReads && !filter->refused) break;  // tar went away
        if (offset == size) {
            *end = DecodeEnd::end;
            break;
        }
        uint64_t ahead = dataAhead(*filter);
        size_t take = ahead ? static_cast<size_t>(std::min<uint64_t>(ahead, size - offset)) : tarBlock;
        if (take > size - offset) take = size - offset;
        if (ahead >= spliceFrom && take == ahead && *tarReads && canSplice) {
            if (!batch->flush()) break;
            uint64_t moved = 0;
            const bool all = spliceData(fd, static_cast<off_t>(offset), batch->stream, ahead, progress, &moved);
            skipData(filter, moved);
            offset += static_cast<size_t>(moved);
            if (!all && (errno == EINVAL || errno == ENOSYS)) {
                canSplice = false;  // a file system that cannot: the rest is gathered
                continue;
            }
            if (!all && errno == 0) {  // the download was cut meanwhile
                *end = DecodeEnd::cut;
                break;
            }
            if (!all && errno == EIO) noteReadError(errno);  // the download, not tar
            if (!all) *tarReads = false;
            continue;
        }
        filterTar(filter, file + offset, take);
        closeOnRefusal(*filter, batch);
        offset += take;
        progress->show(offset);
    }
    batch->flush();
    batch->hold(nullptr, 0);
    unmapFile(&map);
    return true;
}

// Flushes the file system of dir every feederFlushMs while it lives, on a
// thread of its own (none where it cannot be made, or dir is -1). A flush
// that fails is left to the one after the unpack to tell.
class Flusher {
public:
    explicit Flusher(int dir) : dir_(dir) {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&wake_, &attr);
        pthread_condattr_destroy(&attr);
        auto run = [](void* self) -> void* {
            static_cast<Flusher*>(self)->flushUntilStopped();
            return nullptr;
        };
        running_ = dir_ >= 0 && pthread_create(&thread_, nullptr, run, this) == 0;
    }
    ~Flusher() {
        if (running_) {
            pthread_mutex_lock(&mutex_);
            stop_ = true;
            pthread_cond_signal(&wake_);
            pthread_mutex_unlock(&mutex_);
            pthread_join(thread_, nullptr);
        }
        pthread_cond_destroy(&wake_);
        pthread_mutex_destroy(&mutex_);
    }
    Flusher(const Flusher&) = delete;
    Flusher& operator=(const Flusher&) = delete;

private:
    void flushUntilStopped() {
        pthread_mutex_lock(&mutex_);
        while (!stop_) {
            timespec until;
            clock_gettime(CLOCK_MONOTONIC, &until);
            const long ns = until.tv_nsec + static_cast<long>(feederFlushMs % 1000) * 1000000;
            until.tv_sec += feederFlushMs / 1000 + ns / 1000000000;
            until.tv_nsec = ns % 1000000000;
            while (!stop_ && pthread_cond_timedwait(&wake_, &mutex_, &until) != ETIMEDOUT) {}
            if (stop_) break;
            pthread_mutex_unlock(&mutex_);
            syncfs(dir_);
            pthread_mutex_lock(&mutex_);
        }
        pthread_mutex_unlock(&mutex_);
    }

    const int dir_;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake_;
    pthread_t thread_;
    bool stop_ = false;
    bool running_ = false;
};

// The feeder's whole life, in the child: decode, filter, feed, report.
void feed(int fd, Format format, const Allowance& allowance, NoteProgress* note, int stream, int report, int flushDir) {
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
    Batch batch;
    batch.stream = stream;
    batch.tarReads = &tarReads;
    batch.own.reserve(batchSize);
    filter.out = [&](const char* data, size_t n) { batch.put(data, n); };
    DecodeEnd decoded;
    {
        Flusher flusher(flushDir);
        if (format != Format::tar || !feedPlain(fd, &filter, &batch, &progress, &decoded))
            decoded = decodeArchive(fd, format, [&](const unsigned char* data, size_t n) {
                progress.show(decodeReadOffset());
                batch.hold(data, n);
                TarState state = filterTar(&filter, data, n);
                closeOnRefusal(filter, &batch);
                batch.flush();  // while data are still there
                // Past a refused member, the rest is still counted.
                return state == TarState::more && (tarReads || filter.refused);
            });
    }
    endFeed(&progress);
    if (batch.flush()) close(stream);
    FeedReport r;
    r.fed = filter.fed;
    r.total = filter.total;
    const bool endedEarly = decoded == DecodeEnd::cut || (decoded == DecodeEnd::end && tarStreamCut(filter));
    const bool cut = endedEarly || decoded == DecodeEnd::damaged || decoded == DecodeEnd::noMemory ||
                     filter.state == TarState::damaged;
    // What no other place can mend comes before a refusal for room.
    r.readError = decodeReadError();
    if (r.readError != 0) {
        r.end = FeedEnd::unreadable;
    } else if (decoded == DecodeEnd::noMemory) {
        r.end = FeedEnd::noMemory;
    } else if (filter.state == TarState::damaged || decoded == DecodeEnd::damaged) {
        r.end = FeedEnd::damaged;
    } else if (endedEarly) {
        r.end = FeedEnd::cut;
    } else if (filter.refused) {
        r.end = FeedEnd::refused;
    } else {
        r.end = FeedEnd::fed;
    }
    const bool whole = filter.state == TarState::ended || (decoded == DecodeEnd::end && !cut);
    r.wholeArchive = whole && !filter.refused;
    if (note) {
        if (r.end == FeedEnd::fed && whole) note->show(1);
        note->finish();
    }
    ssize_t written = write(report, &r, sizeof r);
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
}

}  // namespace

bool startFeeder(int fd, Format format, const Allowance& allowance, NoteProgress* progress, Feeder* feeder,
                 int flushDir) {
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
        feed(fd, format, allowance, progress, stream[1], report[1], flushDir);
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
    int status = 0;
    while (waitpid(feeder->pid, &status, 0) < 0 && errno == EINTR) {}
    if (got != static_cast<ssize_t>(sizeof r)) {
        r = FeedReport();  // it died: nothing is known
        // A mapped download cut while it was read ends the feeder so.
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) r.end = FeedEnd::cut;
    }
    feeder->pid = -1;
    return r;
}
