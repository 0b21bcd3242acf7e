#include "text_marks.h"

namespace {

const unsigned byteMarks = 0xF780;  // U+F780 + (byte - 0x80)

// A code point of U+0800 to U+FFFF (the marks are) in UTF-8.
std::string utf8Of(unsigned cp) {
    std::string out;
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    return out;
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

std::string shown(const std::string& text, bool reversible) {
    std::string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        size_t len = utf8Length(s + i, text.size() - i);
        if (len) {
            out.append(text, i, len);
            i += len;
        } else {
            out += reversible ? utf8Of(byteMarks + s[i] - 0x80) : "\xEF\xBF\xBD";
            i++;
        }
    }
    return out;
}

std::string bytesOf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data()) + i;
        if (text.size() - i >= 3 && s[0] == 0xEF && (s[1] == 0x9E || s[1] == 0x9F) && (s[2] & 0xC0) == 0x80) {
            unsigned cp = (s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
            if (cp >= byteMarks && cp < byteMarks + 0x80) {
                out += static_cast<char>(0x80 + cp - byteMarks);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
