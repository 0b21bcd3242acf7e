// The plain tar stream on its way to tar: read member by member, so that
// drovel knows what the unpack will write before tar writes it.
//
// What tar gets:
// - every member as it is, but device and FIFO members (a tar archive
//   holds no sockets), which are dropped together with the extended headers
//   (pax "x", GNU long names) that belong to them: tar, even run as root,
//   never makes a device node, and still ends with status 0;
// - up to the first zero block (where GNU tar stops reading), followed by
//   the two zero blocks that end an archive; nothing after them;
// - nothing from a block that should be a header and is none (a damaged
//   archive, or data of another kind): the stream ends there, and tar then
//   fails on what it got or ends at a member's boundary.
//
// What each member costs on disk is counted before it is let through: one
// inode; its data rounded up to whole blocks; one block more for a
// directory, a symbolic link or any other kind of member; and one block
// for every 16 members (the entries in their directories). A member that
// the caller's limit refuses is not let through, and nothing after it; the
// filter goes on counting what the rest of the stream holds.
#ifndef DROVEL_TAR_STREAM_H
#define DROVEL_TAR_STREAM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

const size_t tarBlock = 512;

// True when block (512 bytes) is a tar header whose checksum holds, as tar
// checks it (the unsigned or the signed sum of its bytes).
bool isTarHeader(const unsigned char* block);

// What has been let through so far.
struct TarCount {
    uint64_t bytes = 0;    // stream bytes given to tar
    uint64_t entries = 0;  // members (inodes at most)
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

    // Inside: a partial block, extended headers held for their member, the
    // current member's data still to pass and where it goes.
    std::string partial;
    std::string held;
    uint64_t dataLeft = 0;
    bool dataHeld = false;
    bool dataDropped = false;
    bool paxHeader = false;
    std::string pax;  // the records of the pax header being read
    bool havePaxSize = false;
    uint64_t paxSize = 0;
};

// True when the stream so far ends inside a block or a member (the stream
// was cut there).
bool tarStreamCut(const TarFilter& filter);

// The bytes of the current member's data that come next in the stream and
// that go to tar (or would, past a refused member): a caller may hand them
// on by itself, then tell the filter with skipData. 0 while a header is due.
uint64_t dataAhead(const TarFilter& filter);
void skipData(TarFilter* filter, uint64_t n);

// Takes the next n bytes of the plain tar stream and hands what tar gets to
// filter->out. Returns the state: more (give more), ended (the archive's end was
// reached), or damaged (a block that should be a header is none).
TarState filterTar(TarFilter* filter, const unsigned char* data, size_t n);

#endif
