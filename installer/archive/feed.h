// The feeder: a child process that decodes the download and writes the
// stream tar_stream.h composes to tar within the place's allowance
// (drovel(1), "The allowance"), showing its progress in the note.
#ifndef DROVEL_FEED_H
#define DROVEL_FEED_H

#include <sys/types.h>

#include <cstdint>

#include "installer/archive/format.h"
#include "installer/archive/tar_stream.h"

class NoteProgress;

// Blocks are of blockSize, the place's allocation unit.
struct Allowance {
    uint64_t bytes = UINT64_MAX;
    uint64_t blocks = UINT64_MAX;
    uint64_t blockSize = 4096;
    uint64_t inodes = UINT64_MAX;
    // Free room and inodes less the above: at or below a line, the place filled up.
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

// The feeder flushes the file system of the directory it was given this
// often while it feeds (syncfs): what tar wrote goes to disk while tar
// writes on, and the flush after the unpack has little left to write.
const unsigned feederFlushMs = 300;

// Starts the feeder on the archive open at fd, its progress shown through
// progress (null: none), flushing flushDir's file system as it feeds (-1:
// none); false when it cannot be started.
bool startFeeder(int fd, Format format, const Allowance& allowance, NoteProgress* progress, Feeder* feeder,
                 int flushDir = -1);

// Closes the installer's end of the stream and waits for the report.
FeedReport finishFeeder(Feeder* feeder);

#endif
