// The help request text and the client's bounded field copies.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "helpclient/request_text.h"
#include "tests/sh_oracle.h"

namespace {

void checkRequest(const std::vector<std::string>& v) {
    const char* f[8];
    for (size_t i = 0; i < 8; i++) f[i] = i < v.size() && !v[i].empty() ? v[i].c_str() : (i % 3 ? nullptr : "");
    std::string text = helpRequestText(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
    static const char* const keys[8] = {"client",    "command",   "book",  "keyvalue",
                                        "separator", "user_data", "title", "subsys"};
    std::string expected;
    for (int i = 0; i < 8; i++) expected += std::string(i ? " " : "") + keys[i] + "=\"" + (f[i] ? f[i] : "") + "\"";
    if (text != expected) abort();
    bool quoted = false;
    for (const char* s : f) quoted |= s && strchr(s, '"');
    if (!quoted) {  // without quotes in the values the pairs read back as eight
        static const std::regex pairRe("([a-z_]+)=\"[^\"]*\"");
        int n = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pairRe); it != std::sregex_iterator(); ++it)
            if ((*it)[1] != keys[n++]) abort();
        if (n != 8) abort();
    }
}

// True when the n bytes at s are well-formed UTF-8 (RFC 3629).
bool validUtf8(const unsigned char* s, size_t n) {
    for (size_t i = 0; i < n;) {
        unsigned c = s[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        unsigned cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; k++) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        static const unsigned least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

void checkField(const uint8_t* data, size_t size) {
    if (size < 2) return;
    size_t fieldSize = 1 + data[0] % 160;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t textSize = size - 1;
    char* field = static_cast<char*>(malloc(fieldSize));  // exactly its size: an overrun shows
    copyField(field, fieldSize, text, textSize);
    size_t n = strlen(field);
    size_t whole = strnlen(text, textSize);
    if (n >= fieldSize || memcmp(field, text, n) != 0) abort();
    if (n < whole) {
        if (n + 3 < fieldSize - 1) abort();  // cut no more than one character short
        bool continuation = (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80;
        if (n < fieldSize - 1 && continuation) abort();  // backed off, yet inside a character
        // UTF-8 text is never cut inside a character.
        if (continuation && validUtf8(reinterpret_cast<const unsigned char*>(text), whole)) abort();
    }
    free(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkRequest(splitInput(data, size, 8));
    checkField(data, size);
    return 0;
}
