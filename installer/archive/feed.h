// The feeder: a child process of the installer that decodes the download
// once and feeds tar, on its standard input (tar reads "-"), the stream it
// composes of the members it counted (tar_stream.h), so that tar starts no
// compressor and makes nothing drovel did not count.
//
// It never lets through more than the allowance that the room test gave
// the place: the stream's bytes at most 1.3 times the size the room test
// used, the members' disk blocks at most the place's free blocks / 1.3,
// their inodes at most its free inodes / 1.3 (no limit where the file
// system counts none). A member past the allowance is not let through: tar
// gets the stream up to the member before (it then ends at a member's
// boundary), and the feeder goes on decoding, writing nothing, to learn
// what the archive really holds, which it reports. The installer's own
// thread stays single; the feeder decodes on threads apart from the one
// that filters and writes (decode.h).
//
// The feeder shows its progress in the busy note: the download's bytes
// read against its size (below 1 until the feed is over, 1 when it was
// whole). Cancel in the note stops the feed while it runs: the feeder
// reports it cancelled and ends at once, so that tar's stream ends. Once
// the feed is over (tar has had its last byte) Cancel is too late; while
// the feeder still counts past a refused member it is not (nothing of that
// unpack is kept either way).
#ifndef DROVEL_FEED_H
#define DROVEL_FEED_H

#include <sys/types.h>

#include <cstdint>

#include "installer/archive/format.h"
#include "installer/archive/tar_stream.h"

class NoteProgress;

// blocks and blocksLine count blocks of blockSize bytes, the place's
// allocation unit (what a member's data are rounded up to there), whatever
// block its statfs reports.
struct Allowance {
    uint64_t bytes = UINT64_MAX;
    uint64_t blocks = UINT64_MAX;
    uint64_t blockSize = 4096;
    uint64_t inodes = UINT64_MAX;
    // The place's available room (f_bavail, in blockSize) and free inodes
    // less the above: at or below either line the place filled up.
    uint64_t blocksLine = 0;
    uint64_t inodesLine = 0;
};

enum class FeedEnd {
    fed,         // the stream up to the archive's end, or to where tar stopped reading
    refused,     // a member was past the allowance; nothing after it was fed
    damaged,     // the archive could not be decoded, or is no tar stream, before its end
    cut,         // the download ends before its last member (it may be incomplete)
    noMemory,    // the decoder could not have the memory its format needs
    unreadable,  // a read of the download failed (readError says why)
    cancelled,   // the user stopped it (nothing else of the report is known)
    notStarted,
};

struct FeedReport {
    FeedEnd end = FeedEnd::notStarted;
    TarCount fed;    // what tar got
    TarCount total;  // what the archive holds, as far as it could be read
    int readError = 0;
    bool wholeArchive = false;  // the archive was read and checked to its end
};

struct Feeder {
    pid_t pid = -1;
    int stream = -1;  // the read end of the stream, for tar's standard input
    int report = -1;
};

// Starts the feeder on the archive open at fd, showing its progress through
// progress (the note's, used in the feeder; null: none). False when it
// cannot be started.
bool startFeeder(int fd, Format format, const Allowance& allowance, NoteProgress* progress, Feeder* feeder);

// Closes the installer's end of the stream, waits for the feeder to end,
// and returns its report.
FeedReport finishFeeder(Feeder* feeder);

#endif
