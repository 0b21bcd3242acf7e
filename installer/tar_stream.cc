#include "tar_stream.h"

#include <cstring>

namespace {

const char zeros[2 * tarBlock] = {};
const uint64_t entriesPerBlock = 16;

uint64_t roundedUp(uint64_t n, uint64_t unit) { return n / unit * unit + (n % unit ? unit : 0); }

// An octal field (leading blanks, then digits, ended by a blank or NUL) or
// a base-256 one (first byte 0x80); false when it is neither, or negative.
bool numberField(const unsigned char* field, size_t len, uint64_t* value) {
    uint64_t v = 0;
    if (field[0] == 0x80) {
        for (size_t i = 1; i < len; i++) {
            if (v >> 56) return false;
            v = v << 8 | field[i];
        }
        *value = v;
        return true;
    }
    size_t i = 0;
    while (i < len && field[i] == ' ') i++;
    for (; i < len && field[i] >= '0' && field[i] <= '7'; i++) {
        if (v >> 60) return false;
        v = v << 3 | (field[i] - '0');
    }
    if (i < len && field[i] != ' ' && field[i] != 0) return false;
    *value = v;
    return true;
}

// The "size" record of a pax extended header's records, if it has one.
bool paxSizeOf(const std::string& records, uint64_t* size) {
    size_t at = 0;
    bool found = false;
    while (at < records.size()) {
        size_t blank = records.find(' ', at);
        if (blank == std::string::npos || blank == at) break;
        uint64_t len = 0;
        for (size_t i = at; i < blank; i++) {
            if (records[i] < '0' || records[i] > '9' || len > records.size()) return found;
            len = len * 10 + static_cast<uint64_t>(records[i] - '0');
        }
        if (len < blank - at + 2 || at + len > records.size()) break;
        std::string record = records.substr(blank + 1, at + len - blank - 2);
        if (record.compare(0, 5, "size=") == 0 && record.size() > 5) {
            uint64_t v = 0;
            bool ok = true;
            for (size_t i = 5; i < record.size() && ok; i++) {
                ok = record[i] >= '0' && record[i] <= '9' && v <= (UINT64_MAX - 9) / 10;
                v = v * 10 + static_cast<uint64_t>(record[i] - '0');
            }
            if (ok) {
                *size = v;
                found = true;
            }
        }
        at += len;
    }
    return found;
}

bool isExtendedHeader(char type) { return type == 'x' || type == 'g' || type == 'L' || type == 'K'; }
bool isDropped(char type) { return type == '3' || type == '4' || type == '6'; }
bool isFile(char type) { return type == '0' || type == '\0' || type == '7' || type == 'S'; }

// Passes n bytes to tar unless the stream is past a refused member.
void pass(TarFilter* f, const char* data, size_t n) {
    if (f->refused || n == 0) return;
    if (f->out) f->out(data, n);
    f->fed.bytes += n;
}

// One whole header block.
TarState takeHeader(TarFilter* f, const unsigned char* block) {
    if (memcmp(block, zeros, tarBlock) == 0) {
        f->total.bytes += sizeof zeros;
        pass(f, zeros, sizeof zeros);  // the archive's end, whole
        return TarState::ended;
    }
    uint64_t size = 0;
    if (!isTarHeader(block) || !numberField(block + 124, 12, &size)) return TarState::damaged;
    const char type = static_cast<char>(block[156]);
    if (isExtendedHeader(type)) {
        f->held.append(reinterpret_cast<const char*>(block), tarBlock);
        f->dataLeft = roundedUp(size, tarBlock);
        f->dataHeld = true;
        f->dataDropped = false;
        f->paxHeader = type == 'x';
        f->pax.clear();
        return TarState::more;
    }
    if (f->havePaxSize) size = f->paxSize;
    f->havePaxSize = false;
    f->dataLeft = roundedUp(size, tarBlock);
    f->dataHeld = false;
    f->dataDropped = isDropped(type);
    if (f->dataDropped) {
        f->held.clear();
        return TarState::more;
    }
    uint64_t blocks = roundedUp(size, f->blockSize) / f->blockSize + (isFile(type) ? 0 : 1);
    if (f->total.entries % entriesPerBlock == 0) blocks++;
    if (!f->refused && f->admit) {
        TarCount next = f->fed;
        next.bytes += f->held.size() + tarBlock + f->dataLeft;
        next.entries++;
        next.blocks += blocks;
        f->refused = !f->admit(next);
    }
    // What the stream holds counts members as their headers declare them,
    // whether or not their data arrive (a stream cut short holds no less).
    f->total.bytes += f->held.size() + tarBlock + f->dataLeft;
    f->total.entries++;
    f->total.blocks += blocks;
    if (!f->refused) {
        f->fed.entries++;
        f->fed.blocks += blocks;
    }
    pass(f, f->held.data(), f->held.size());
    pass(f, reinterpret_cast<const char*>(block), tarBlock);
    f->held.clear();
    return TarState::more;
}

}  // namespace

bool isTarHeader(const unsigned char* block) {
    uint64_t stored = 0;
    if (!numberField(block + 148, 8, &stored)) return false;
    uint64_t unsignedSum = 0;
    int64_t signedSum = 0;
    for (size_t i = 0; i < tarBlock; i++) {
        unsigned char c = i >= 148 && i < 156 ? ' ' : block[i];
        unsignedSum += c;
        signedSum += static_cast<signed char>(c);
    }
    return stored == unsignedSum || static_cast<int64_t>(stored) == signedSum;
}

uint64_t dataAhead(const TarFilter& f) {
    bool passing = f.state == TarState::more && f.partial.empty() && !f.dataHeld && !f.dataDropped;
    return passing ? f.dataLeft : 0;
}

void skipData(TarFilter* f, uint64_t n) {
    f->dataLeft -= n;
    if (!f->refused) f->fed.bytes += n;
}

bool tarStreamCut(const TarFilter& f) {
    return f.state == TarState::more && (!f.partial.empty() || f.dataLeft > 0 || !f.held.empty());
}

TarState filterTar(TarFilter* f, const unsigned char* data, size_t n) {
    while (n > 0 && f->state == TarState::more) {
        if (f->dataLeft > 0) {
            size_t take = n < f->dataLeft ? n : static_cast<size_t>(f->dataLeft);
            const char* bytes = reinterpret_cast<const char*>(data);
            if (f->dataHeld) {
                f->held.append(bytes, take);
                if (f->paxHeader) f->pax.append(bytes, take);
            } else if (!f->dataDropped) {
                pass(f, bytes, take);
            }
            f->dataLeft -= take;
            data += take;
            n -= take;
            if (f->dataLeft == 0 && f->paxHeader) {
                f->havePaxSize = paxSizeOf(f->pax, &f->paxSize);
                f->paxHeader = false;
                f->pax.clear();
            }
            continue;
        }
        size_t take = tarBlock - f->partial.size();
        if (take > n) take = n;
        f->partial.append(reinterpret_cast<const char*>(data), take);
        data += take;
        n -= take;
        if (f->partial.size() < tarBlock) break;
        std::string block;
        block.swap(f->partial);
        f->state = takeHeader(f, reinterpret_cast<const unsigned char*>(block.data()));
    }
    return f->state;
}
