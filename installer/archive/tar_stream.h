// The stream tar reads, composed of a header of drovel's own for each member
// kept and regular files' data, so that tar makes exactly what is counted
// here (drovel(1), "The unpack"; how: docs/design.md).
#ifndef DROVEL_TAR_STREAM_H
#define DROVEL_TAR_STREAM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

    // Inside: a partial header block; the extended header being read; the
    // records and long names that govern the next member; the current
    // member's data still to come (a regular file's, for tar); the
    // directories tar has made so far, by their parent's number and name;
    // the names whose last member tar did not get.
    std::string partial;
    char bodyType = 0;
    std::string body;
    uint64_t bodyLeft = 0;
    uint64_t bodySize = 0;
    std::map<std::string, std::string> global, next;
    uint64_t globalBytes = 0, nextBytes = 0;  // record bytes held in global, and for the next member
    std::string longName, longLink;
    bool haveLongName = false, haveLongLink = false;
    uint64_t pending = 0;  // stream bytes of the extended headers before the member
    uint64_t dataLeft = 0;
    std::unordered_map<std::string, uint64_t> dirs;
    uint64_t dirBytes = 0;
    std::unordered_set<std::string> dropped;
    uint64_t droppedBytes = 0;
};

// Whether the stream so far ends inside a block or a member.
bool tarStreamCut(const TarFilter& filter);

// The current member's data bytes next in the stream that go to tar (0: a
// header is due); a caller that hands them on itself then calls skipData.
uint64_t dataAhead(const TarFilter& filter);
void skipData(TarFilter* filter, uint64_t n);

// Takes the next n bytes of the download's tar stream, handing what tar
// gets to filter->out.
TarState filterTar(TarFilter* filter, const unsigned char* data, size_t n);

#endif
