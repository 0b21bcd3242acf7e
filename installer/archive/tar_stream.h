// The stream tar reads, composed of a header of drovel's own for each member
// kept and regular files' data, so that tar makes exactly what is counted
// here (drovel(1), "The unpack"; how: docs/design.md).
#ifndef DROVEL_TAR_STREAM_H
#define DROVEL_TAR_STREAM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

const size_t tarBlock = 512;
const uint64_t extendedHeaderLimit = 1 << 20;

// Whether block (512 bytes) is a tar header whose checksum holds (signed or not).
bool isTarHeader(const unsigned char* block);

// What has been let through so far.
struct TarCount {
    uint64_t bytes = 0;    // bytes of the download's stream that the members took
    uint64_t entries = 0;  // inodes at most
    uint64_t blocks = 0;   // disk blocks at most, of the block size given
};

enum class TarState { more, ended, damaged };

struct TarFilterInside;

struct TarFilter {
    uint64_t blockSize = 4096;
    // Asked before a member is let through, with what tar would have got
    // with it; false refuses it (and everything after it).
    std::function<bool(const TarCount&)> admit;
    // Where what tar gets goes, piece by piece.
    std::function<void(const char*, size_t)> out;
    TarCount fed;    // what was let through
    TarCount total;  // the members seen so far, refused ones included, as their headers declare them
    bool refused = false;
    TarState state = TarState::more;

    // What the filter holds between calls (tar_stream.cc), made at the first
    // filterTar.
    std::unique_ptr<TarFilterInside> inside;

    TarFilter();
    ~TarFilter();
};

// Whether the stream so far ends inside a block or a member.
bool tarStreamCut(const TarFilter& filter);

// The current member's data bytes next in the stream that go to tar (0: a
// header is due); a caller that hands them on itself then calls skipData.
uint64_t dataAhead(const TarFilter& filter);
void skipData(TarFilter* filter, uint64_t n);

// Takes the next n bytes of the download's tar stream, handing what tar
// gets to filter->out; damaged also where the memory for what the filter
// holds cannot be had.
TarState filterTar(TarFilter* filter, const unsigned char* data, size_t n);

#endif
