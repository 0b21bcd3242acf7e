// What the room test reads of any file: no crash, no hang, bounded memory;
// a plain tar or an unknown file counts by its size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/archive/expanded_size.h"
#include "installer/archive/tar_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("archive", 0);
    if (fd < 0) abort();
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
    Expansion e = expandedSize(fd);
    close(fd);
    if (e.fileSize != size) abort();
    if ((e.format == Format::tar || e.format == Format::unknown) && e.size != size) abort();

    // The same bytes as a plain tar stream, in pieces of 1 to 700 bytes, with
    // a limit that refuses the third entry: what tar gets is never more than
    // was counted, whole blocks, and, read again, itself.
    TarFilter filter;
    filter.admit = [](const TarCount& c) { return c.entries < 3; };
    std::string out;
    filter.out = [&](const char* p, size_t n) { out.append(p, n); };
    size_t at = 0, piece = size ? data[0] % 700 + 1 : 1;
    while (at < size && filter.state == TarState::more) {
        size_t n = size - at < piece ? size - at : piece;
        filterTar(&filter, data + at, n);
        at += n;
    }
    if (filter.fed.bytes > filter.total.bytes) abort();
    if (filter.fed.entries > 2 || filter.fed.entries > filter.total.entries) abort();
    if (filter.state == TarState::ended && out.size() % tarBlock != 0) abort();
    if (filter.state != TarState::more) {
        TarFilter again;
        std::string twice;
        again.out = [&](const char* p, size_t n) { twice.append(p, n); };
        filterTar(&again, reinterpret_cast<const unsigned char*>(out.data()), out.size());
        if (twice != out || again.fed.entries != filter.fed.entries || again.state == TarState::damaged) abort();
    }
    return 0;
}
