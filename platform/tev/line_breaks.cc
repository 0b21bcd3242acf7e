#include "line_breaks.h"

#include "text_marks.h"

std::string brokenToFit(const std::string& text, int width, const TextWidth& widthOf) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (widthOf(line) > width) {
            // The longest prefix that fits, in whole characters (one ends
            // before the line's end: the whole line does not fit).
            size_t fits = 0, at = 0, lastBreak = 0;
            while (at < line.size()) {
                size_t len = utf8Length(reinterpret_cast<const unsigned char*>(line.data()) + at, line.size() - at);
                size_t next = at + (len ? len : 1);
                if (widthOf(line.substr(0, next)) > width) break;
                at = fits = next;
                if (line[next - 1] == '/' || line[next - 1] == ' ') lastBreak = next;
            }
            size_t cut = lastBreak ? lastBreak : fits ? fits : 1;
            if (cut >= line.size()) break;  // one character wider than the line: alone
            out += line.substr(0, cut) + "\n";
            line.erase(0, cut);
        }
        out += line;
        if (end == std::string::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}
