// The tar stream tar reads, composed from the download's: the download is
// parsed member by member, and tar gets, for each member kept, a header of
// drovel's own and data for regular files only, so that tar sees exactly
// the members counted here, whatever its own parser would make of the
// download.
//
// How the download is read, as GNU tar reads it:
// - data follow regular files ('0', NUL, '7') and extended headers only;
//   hard links, symbolic links, directories, devices and FIFOs have none,
//   whatever their size field says;
// - pax "g" records govern every later member, "x" records the next one,
//   over GNU long names ("L", "K") and the header's own fields (a record
//   with no value takes its field back); path, linkpath, size and mtime
//   are used, the others do not change what tar makes here;
// - what the extended headers of one member hold, and what the global
//   records hold, is at most extendedHeaderLimit bytes each: no name that
//   tar can make needs more, and no more is held in memory;
// - a regular file whose name ends in "/" is a directory (with no data);
// - up to the first zero block.
//
// What tar gets: regular files (as '0'), hard links, symbolic links and
// directories, each by its name as tar makes it: a leading "/" and "./"
// dropped, "//" and "/./" collapsed, a trailing "/" dropped; a member that
// names the top itself is dropped (it is the staging directory). Modes lose
// the group and other write bits, a directory's gains u+rx (its owner may
// enter and list it; the owner's write bit stays as the member gives it);
// owners are not written. Pax "x" records
// carry what the ustar fields cannot (long names and link names, sizes of
// 8 GiB or more, times before 1970, after 2242 or with a fraction). Device
// and FIFO members are dropped, and so is a hard link to a name whose last
// member was dropped (tar could not make it; such names are remembered in
// up to 16 MiB of memory); a dropped member counts only its stream bytes. The stream ends with two zero blocks.
//
// What makes the archive damaged (the stream ends before that member): a
// block that should be a header and is none, a number field that is no
// number, malformed pax records, an extended header past the limit, a name
// or hard link target with a ".." component, a NUL byte in a name or link
// target, a member kind
// that is none of the above ('S', 'M', 'V', 'D', ...), and a pax sparse
// file (GNU.sparse records: its data would not be the file's).
//
// What each member costs on disk is counted before it is let through: one
// inode; its data rounded up to whole blocks; one block more for a
// directory, a symbolic link or a hard link; one inode and one block for
// each parent directory that no member made before it (tar makes them);
// and one block for every 16 entries (in their directories). Directories
// are remembered in up to 64 MiB of memory; past that, a parent not
// remembered counts as new each time (more, never less). A member that
// the caller's limit refuses is not let through, and nothing after it; the
// filter goes on counting what the rest of the stream holds.
#ifndef DROVEL_TAR_STREAM_H
#define DROVEL_TAR_STREAM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "name_table.h"

const size_t tarBlock = 512;
const uint64_t extendedHeaderLimit = 1 << 20;

// Pax records by key; sparse counts the keys that begin with "GNU.sparse.".
struct PaxRecords {
    NameTable<std::string> byKey;
    size_t sparse = 0;
};

// True when block (512 bytes) is a tar header whose checksum holds, as tar
// checks it (the unsigned or the signed sum of its bytes).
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
    PaxRecords global, next;
    uint64_t globalBytes = 0, nextBytes = 0;  // record bytes held in global, and for the next member
    std::string longName, longLink;
    bool haveLongName = false, haveLongLink = false;
    uint64_t pending = 0;  // stream bytes of the extended headers before the member
    uint64_t dataLeft = 0;
    NameTable<uint64_t> dirs;
    uint64_t dirBytes = 0;
    NameTable<bool> dropped;
    uint64_t droppedBytes = 0;
};

// True when the stream so far ends inside a block or a member (the stream
// was cut there).
bool tarStreamCut(const TarFilter& filter);

// The bytes of the current member's data that come next in the stream and
// that go to tar: a caller may hand them on by itself, then tell the filter
// with skipData. 0 while a header is due.
uint64_t dataAhead(const TarFilter& filter);
void skipData(TarFilter* filter, uint64_t n);

// Takes the next n bytes of the download's plain tar stream and hands what
// tar gets to filter->out. Returns the state: more (give more), ended (the
// archive's end was reached), or damaged (see above).
TarState filterTar(TarFilter* filter, const unsigned char* data, size_t n);

#endif
