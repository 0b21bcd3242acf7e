#include "helpclient/request_text.h"

#include <cstring>

namespace {
std::string pair(const char* key, const char* value) { return std::string(key) + "=\"" + (value ? value : "") + "\""; }
}  // namespace

std::string helpRequestText(const char* client, const char* command, const char* book, const char* key,
                            const char* separator, const char* userData, const char* title, const char* subsys) {
    return pair("client", client) + " " + pair("command", command) + " " + pair("book", book) + " " +
           pair("keyvalue", key) + " " + pair("separator", separator) + " " + pair("user_data", userData) + " " +
           pair("title", title) + " " + pair("subsys", subsys);
}

void copyField(char* field, size_t fieldSize, const char* text, size_t textSize) {
    auto continues = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    size_t n = strnlen(text, textSize);
    if (n >= fieldSize) {
        // A character is at most four bytes: back off to its first byte, but
        // no further (text that is no UTF-8 is cut where it must be).
        size_t cut = fieldSize - 1;
        n = cut;
        while (n > 0 && cut - n < 3 && continues(n)) n--;
        if (continues(n)) n = cut;
    }
    memcpy(field, text, n);
    field[n] = '\0';
}
