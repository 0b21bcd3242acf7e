#include "installer/archive/tar_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "installer/archive/name_table.h"

// What a filter holds between calls: a partial header block; the extended
// header being read; the records and long names that govern the next
// member; the current member's data still to come (a regular file's, for
// tar); the directories tar has made so far, by their parent's number and
// name; the names whose last member tar did not get.
// Pax records by key; sparse counts the keys that begin with "GNU.sparse.".
struct PaxRecords {
    NameTable<std::string> byKey;
    size_t sparse = 0;
};

struct TarFilterInside {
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

TarFilter::TarFilter() = default;
TarFilter::~TarFilter() = default;

namespace {

const char zeros[2 * tarBlock] = {};
const uint64_t entriesPerBlock = 16;
const uint64_t largestOctal = 077777777777;  // what 11 octal digits hold
const uint64_t dirsHeld = 64 << 20;          // memory for the directories remembered, at most
const uint64_t dirOverhead = 64;             // what one takes beside its name, about
const uint64_t unknownDir = UINT64_MAX;
const uint64_t droppedHeld = 16 << 20;  // memory for the names of dropped members, at most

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

std::string textField(const unsigned char* field, size_t len) {
    const char* p = reinterpret_cast<const char*>(field);
    return std::string(p, strnlen(p, len));
}

// Decimal digits, the whole of text; false when they overflow.
bool decimal(std::string_view text, uint64_t* value) {
    uint64_t v = 0;
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = v;
    return true;
}

// Merges the records of a pax body into *into; a record with no value
// removes the key from a global set, and takes the header's field back for
// the next member (kept empty). False when the records are malformed, or
// more than the limit would be held.
bool readRecords(const std::string& body, bool global, PaxRecords* into, uint64_t* held) {
    size_t at = 0;
    while (at < body.size()) {
        size_t blank = body.find(' ', at);
        uint64_t len = 0;
        if (blank == std::string::npos || !decimal(std::string_view(body).substr(at, blank - at), &len) ||
            len > body.size() - at || len < blank - at + 3 || body[at + len - 1] != '\n')
            return false;
        std::string_view record = std::string_view(body).substr(blank + 1, at + len - 1 - (blank + 1));
        size_t equals = record.find('=');
        if (equals == 0 || equals == std::string_view::npos) return false;
        std::string key(record.substr(0, equals)), value(record.substr(equals + 1));
        const bool sparse = key.compare(0, 11, "GNU.sparse.") == 0;
        if (const std::string* old = into->byKey.find(key)) {
            *held -= key.size() + old->size();
            into->byKey.erase(key);
            into->sparse -= sparse;
        }
        if (!global || !value.empty()) {
            *held += key.size() + value.size();
            into->byKey.insert(std::move(key), std::move(value));
            into->sparse += sparse;
        }
        if (*held > extendedHeaderLimit) return false;
        at += len;
    }
    return true;
}

// The record that governs the next member: its own, else the global one;
// null when its header's field does.
const std::string* record(const TarFilter& f, const char* key) {
    const TarFilterInside& in = *f.inside;
    if (const std::string* own = in.next.byKey.find(key)) return own->empty() ? nullptr : own;
    return in.global.byKey.find(key);
}

// The name as tar makes it: no empty or "." components; false on a ".."
// component or a NUL byte.
bool tarName(const std::string& raw, std::string* name) {
    name->clear();
    if (raw.find('\0') != std::string::npos) return false;
    size_t at = 0;
    while (at < raw.size()) {
        size_t slash = raw.find('/', at);
        if (slash == std::string::npos) slash = raw.size();
        std::string_view part = std::string_view(raw).substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        if (!name->empty()) *name += '/';
        name->append(part);
    }
    return true;
}

// A pax time ("[-]seconds[.fraction]"): *seconds when the ustar field
// holds it as it is, else *exact is false (the record then goes to tar).
bool paxTime(const std::string& text, uint64_t* seconds, bool* exact) {
    std::string_view t(text);
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) t.remove_prefix(1);
    size_t point = t.find('.');
    std::string_view fraction = point == std::string_view::npos ? "" : t.substr(point + 1);
    if (!decimal(t.substr(0, point), seconds)) return false;
    if (point != std::string_view::npos &&
        (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string_view::npos))
        return false;
    *exact = !negative && *seconds <= largestOctal && fraction.find_first_not_of('0') == std::string_view::npos;
    if (!*exact) *seconds = negative ? 0 : std::min(*seconds, largestOctal);
    return true;
}

void appendRecord(std::string* records, const std::string& key, const std::string& value) {
    const size_t payload = key.size() + value.size() + 3;  // " ", "=" and "\n"
    size_t len = payload + 1;
    while (std::to_string(len).size() + payload > len) len++;
    *records += std::to_string(len) + ' ' + key + '=' + value + '\n';
}

// A ustar header block, its checksum filled in.
std::string ustarHeader(const std::string& name, char type, unsigned mode, uint64_t size, uint64_t mtime,
                        const std::string& link) {
    std::string b(tarBlock, '\0');
    memcpy(&b[0], name.data(), std::min<size_t>(name.size(), 100));
    snprintf(&b[100], 8, "%07o", mode);
    snprintf(&b[108], 8, "%07o", 0);
    snprintf(&b[116], 8, "%07o", 0);
    snprintf(&b[124], 12, "%011llo", static_cast<unsigned long long>(size));
    snprintf(&b[136], 12, "%011llo", static_cast<unsigned long long>(mtime));
    b[156] = type;
    memcpy(&b[157], link.data(), std::min<size_t>(link.size(), 100));
    memcpy(&b[257], "ustar", 6);
    memcpy(&b[263], "00", 2);
    memset(&b[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : b) sum += c;
    snprintf(&b[148], 8, "%06o", sum);
    return b;
}

// A member as tar gets it.
struct Member {
    char type = 0;  // '0', '1', '2' or '5'
    std::string name, link;
    unsigned mode = 0;
    uint64_t size = 0, mtime = 0;
    std::string exactTime;  // a pax time the ustar field cannot hold, or empty
};

std::string composed(const Member& m) {
    std::string records;
    if (m.name.size() > 100) appendRecord(&records, "path", m.name);
    if (m.link.size() > 100) appendRecord(&records, "linkpath", m.link);
    if (m.size > largestOctal) appendRecord(&records, "size", std::to_string(m.size));
    if (!m.exactTime.empty()) appendRecord(&records, "mtime", m.exactTime);
    std::string stream;
    if (!records.empty()) {
        stream = ustarHeader("././@PaxHeader", 'x', 0644, records.size(), m.mtime, "") + records;
        stream.resize(roundedUp(stream.size(), tarBlock), '\0');
    }
    return stream + ustarHeader(m.name, m.type, m.mode, m.size > largestOctal ? 0 : m.size, m.mtime, m.link);
}

void pass(TarFilter* f, const char* data, size_t n) {
    if (!f->refused && n > 0 && f->out) f->out(data, n);
}

void forgetExtended(TarFilter* f) {
    TarFilterInside& in = *f->inside;
    in.next = PaxRecords();
    in.nextBytes = 0;
    in.haveLongName = in.haveLongLink = false;
    in.longName.clear();
    in.longLink.clear();
    in.pending = 0;
}

// One entry more on disk: its inode, its blocks, and its directory's block.
void addEntry(TarCount* cost, uint64_t blocks, uint64_t entriesBefore) {
    if ((entriesBefore + cost->entries) % entriesPerBlock == 0) blocks++;
    cost->entries++;
    cost->blocks += blocks;
}

// The directories of name that tar makes, each remembered, and the member
// itself when it is a directory: adds the ones no member made before.
void addParents(TarFilter* f, const std::string& name, bool isDir, TarCount* cost) {
    TarFilterInside& in = *f->inside;
    uint64_t dir = 0;
    size_t at = 0;
    while (at < name.size()) {
        size_t slash = name.find('/', at);
        const bool last = slash == std::string::npos;
        if (last && !isDir) break;
        std::string key = std::to_string(dir) + '/' + name.substr(at, last ? std::string::npos : slash - at);
        const uint64_t* known = dir == unknownDir ? nullptr : in.dirs.find(key);
        if (known) {
            dir = *known;
        } else {
            if (!last) addEntry(cost, 1, f->total.entries);
            if (dir != unknownDir && in.dirBytes + key.size() + dirOverhead <= dirsHeld) {
                dir = in.dirs.size() + 1;
                in.dirBytes += key.size() + dirOverhead;
                in.dirs.insert(std::move(key), dir);
            } else {
                dir = unknownDir;
            }
        }
        if (last) break;
        at = slash + 1;
    }
}

TarState finishBody(TarFilter* f) {
    TarFilterInside& in = *f->inside;
    if (in.bodyType == 'x' || in.bodyType == 'g') {
        const bool global = in.bodyType == 'g';
        if (!readRecords(in.body, global, global ? &in.global : &in.next, global ? &in.globalBytes : &in.nextBytes))
            return TarState::damaged;
    } else {
        std::string text = in.body.substr(0, strnlen(in.body.data(), in.body.size()));
        (in.bodyType == 'L' ? in.longName : in.longLink) = text;
        (in.bodyType == 'L' ? in.haveLongName : in.haveLongLink) = true;
        in.nextBytes += text.size();
        if (in.nextBytes > extendedHeaderLimit) return TarState::damaged;
    }
    in.body.clear();
    return TarState::more;
}

// The member whose header is block, read with what governs it, or false
// when it makes the archive damaged. *keep is false for a member tar does
// not get (a device, a FIFO, the top directory); a directory's mode gains
// u+rx.
bool readMember(TarFilter* f, const unsigned char* block, Member* m, bool* keep) {
    TarFilterInside& in = *f->inside;
    uint64_t mode = 0;
    if (!numberField(block + 100, 8, &mode) || !numberField(block + 124, 12, &m->size) ||
        !numberField(block + 136, 12, &m->mtime))
        return false;
    if (in.next.sparse != 0 || in.global.sparse != 0) return false;
    std::string raw = textField(block, 100);
    if (in.haveLongName) {
        raw = in.longName;
    } else if (memcmp(block + 257, "ustar", 6) == 0 && block[345]) {
        raw = textField(block + 345, 155) + '/' + raw;
    }
    if (const std::string* path = record(*f, "path")) raw = *path;
    m->link = in.haveLongLink ? in.longLink : textField(block + 157, 100);
    if (const std::string* link = record(*f, "linkpath")) m->link = *link;
    if (const std::string* size = record(*f, "size"); size && !decimal(*size, &m->size)) return false;
    bool exact = true;
    if (const std::string* time = record(*f, "mtime")) {
        if (!paxTime(*time, &m->mtime, &exact)) return false;
        if (!exact) m->exactTime = *time;  // copied: the records go with this member
    }
    m->mtime = std::min(m->mtime, largestOctal);

    const char type = static_cast<char>(block[156]);
    const bool regular = type == '0' || type == '\0' || type == '7';
    *keep = regular || type == '1' || type == '2' || type == '5';
    if (!*keep && type != '3' && type != '4' && type != '6') return false;
    m->type = regular ? (!raw.empty() && raw.back() == '/' ? '5' : '0') : type;
    if (regular && m->type == '5' && m->size > 0) return false;
    if (m->type != '0') m->size = 0;
    m->mode = static_cast<unsigned>(mode & 07755);
    if (m->type == '5') m->mode |= 0500;  // its owner may enter and list it
    if (!tarName(raw, &m->name) || m->link.find('\0') != std::string::npos) return false;
    if (m->type == '1') {
        std::string target;
        if (!tarName(m->link, &target) || target.empty()) return false;
        m->link = target;
    }
    if (m->name.empty()) {
        if (m->type != '5') return false;
        *keep = false;
    }
    return true;
}

// A hard link to a member that tar does not get is not let through either
// (tar could not make it): the names whose last member was dropped are
// remembered for that, in up to droppedHeld bytes; a member kept under
// such a name takes it back.
void followDropped(TarFilter* f, const Member& m, bool* keep) {
    TarFilterInside& in = *f->inside;
    if (m.name.empty()) return;  // the top, which no link can name
    if (*keep && m.type == '1' && in.dropped.find(m.link)) *keep = false;
    const uint64_t cost = m.name.size() + dirOverhead;
    if (*keep) {
        if (in.dropped.erase(m.name)) in.droppedBytes -= cost;
    } else if (in.droppedBytes + cost <= droppedHeld && in.dropped.insert(m.name, true)) {
        in.droppedBytes += cost;
    }
}

// One whole header block.
TarState takeHeader(TarFilter* f, const unsigned char* block) {
    TarFilterInside& in = *f->inside;
    if (memcmp(block, zeros, tarBlock) == 0) {
        f->total.bytes += sizeof zeros;
        if (!f->refused) f->fed.bytes += sizeof zeros;
        pass(f, zeros, sizeof zeros);  // the archive's end, whole
        return TarState::ended;
    }
    uint64_t size = 0;
    if (!isTarHeader(block) || !numberField(block + 124, 12, &size)) return TarState::damaged;
    const char type = static_cast<char>(block[156]);
    if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
        if (size > extendedHeaderLimit) return TarState::damaged;
        in.bodyType = type;
        in.bodySize = size;
        in.bodyLeft = roundedUp(size, tarBlock);
        in.pending += tarBlock + in.bodyLeft;
        return in.bodyLeft == 0 ? finishBody(f) : TarState::more;
    }
    Member m;
    bool keep = false;
    if (!readMember(f, block, &m, &keep)) return TarState::damaged;
    followDropped(f, m, &keep);
    in.dataLeft = roundedUp(m.size, tarBlock);
    TarCount cost;
    cost.bytes = in.pending + tarBlock + in.dataLeft;
    forgetExtended(f);
    if (keep) {
        addParents(f, m.name, m.type == '5', &cost);
        addEntry(&cost, m.type == '0' ? roundedUp(m.size, f->blockSize) / f->blockSize : 1, f->total.entries);
    }
    if (keep && !f->refused && f->admit) {
        TarCount next = f->fed;
        next.bytes += cost.bytes;
        next.entries += cost.entries;
        next.blocks += cost.blocks;
        f->refused = !f->admit(next);
    }
    // What the stream holds counts members as their headers declare them,
    // whether or not their data arrive (a stream cut short holds no less).
    f->total.bytes += cost.bytes;
    f->total.entries += cost.entries;
    f->total.blocks += cost.blocks;
    if (!f->refused) {
        f->fed.bytes += cost.bytes;
        f->fed.entries += cost.entries;
        f->fed.blocks += cost.blocks;
    }
    if (keep) {
        std::string header = composed(m);
        pass(f, header.data(), header.size());
    }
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
    const TarFilterInside* in = f.inside.get();
    return f.state == TarState::more && in && in->partial.empty() && in->bodyLeft == 0 ? in->dataLeft : 0;
}

void skipData(TarFilter* f, uint64_t n) { f->inside->dataLeft -= n; }

bool tarStreamCut(const TarFilter& f) {
    const TarFilterInside* in = f.inside.get();
    return f.state == TarState::more && in &&
           (!in->partial.empty() || in->dataLeft > 0 || in->bodyLeft > 0 || in->pending > 0);
}

TarState filterTar(TarFilter* f, const unsigned char* data, size_t n) {
    if (!f->inside) f->inside.reset(new (std::nothrow_t{}) TarFilterInside);
    if (!f->inside) return f->state = TarState::damaged;
    TarFilterInside& in = *f->inside;
    while (n > 0 && f->state == TarState::more) {
        const char* bytes = reinterpret_cast<const char*>(data);
        if (in.bodyLeft > 0) {
            size_t take = n < in.bodyLeft ? n : static_cast<size_t>(in.bodyLeft);
            if (in.body.size() < in.bodySize)
                in.body.append(bytes, std::min<uint64_t>(take, in.bodySize - in.body.size()));
            in.bodyLeft -= take;
            data += take;
            n -= take;
            if (in.bodyLeft == 0) f->state = finishBody(f);
            continue;
        }
        if (in.dataLeft > 0) {
            size_t take = n < in.dataLeft ? n : static_cast<size_t>(in.dataLeft);
            pass(f, bytes, take);
            in.dataLeft -= take;
            data += take;
            n -= take;
            continue;
        }
        size_t take = tarBlock - in.partial.size();
        if (take > n) take = n;
        in.partial.append(bytes, take);
        data += take;
        n -= take;
        if (in.partial.size() < tarBlock) break;
        std::string block;
        block.swap(in.partial);
        f->state = takeHeader(f, reinterpret_cast<const unsigned char*>(block.data()));
    }
    return f->state;
}
