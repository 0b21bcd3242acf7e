#include "platform/tev/motif_text_marks.h"

#include <dirent.h>

#include <algorithm>

namespace {

const char* const replacement = "\xEF\xBF\xBD";  // U+FFFD

// The entry of directory (bytes, "" for the working directory) that is
// shown as part, or part itself when none is.
std::string entryShownAs(const std::string& directory, const std::string& part,
                         const std::vector<std::string>& offered) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.empty() ? "." : directory.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (shown(entry->d_name) == part) names.push_back(entry->d_name);
        closedir(dir);
    }
    if (names.empty()) return part;
    std::sort(names.begin(), names.end());
    for (const std::string& o : offered) {
        for (const std::string& name : names) {
            const std::string path = directory + name;
            if (o.compare(0, path.size(), path) == 0 && (o.size() == path.size() || o[path.size()] == '/')) return name;
        }
    }
    return names.front();
}

}  // namespace

size_t utf8Length(const unsigned char* s, size_t n) {
    unsigned c = s[0];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || len > n) return 0;
    unsigned cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; k++) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (s[k] & 0x3F);
    }
    static const unsigned least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::string shown(const std::string& text) {
    std::string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        size_t len = utf8Length(s + i, text.size() - i);
        out.append(len ? text.substr(i, len) : replacement);
        i += len ? len : 1;
    }
    return out;
}

std::string pathBytes(const std::string& text, const std::vector<std::string>& offered) {
    std::string out;
    for (size_t start = 0;;) {
        size_t end = text.find('/', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out += part.find(replacement) == std::string::npos ? part : entryShownAs(out, part, offered);
        if (end == std::string::npos) return out;
        out += '/';
        start = end + 1;
    }
}
