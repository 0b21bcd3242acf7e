#include "platform/tev/motif_line_breaks.h"

#include <algorithm>
#include <vector>

#include "platform/tev/motif_text_marks.h"

namespace {

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + separator.size())
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Where the word that starts at start ends: before a blank, after a "/".
size_t wordEnd(const std::string& line, size_t start) {
    size_t end = line.find_first_of(" /", start);
    return end == std::string::npos ? line.size() : line[end] == '/' ? end + 1 : end;
}

// One paragraph, its line ends already blanks, in lines no wider than width.
std::string filled(std::string line, int width, const TextWidth& widthOf) {
    std::string out;
    while (widthOf(line) > width) {
        // The longest prefix that fits, in whole characters, and the last
        // place in it to break at (the whole line does not fit).
        size_t fits = 0, at = 0, lineEnd = 0, rest = 0;
        while (at < line.size()) {
            if (line[at] == ' ' && at > 0 && line[at - 1] != ' ') lineEnd = at, rest = line.find_first_not_of(' ', at);
            size_t len = utf8Length(reinterpret_cast<const unsigned char*>(line.data()) + at, line.size() - at);
            size_t next = at + (len ? len : 1);
            if (widthOf(line.substr(0, next)) > width) break;
            at = fits = next;
            if (line[next - 1] == '/') lineEnd = rest = next;
        }
        // A word wider than a whole line is cut anyway: it fills this line first.
        if (lineEnd && rest != std::string::npos && widthOf(line.substr(rest, wordEnd(line, rest) - rest)) > width)
            lineEnd = 0;
        if (!lineEnd) lineEnd = rest = fits ? fits : 1;
        if (rest == std::string::npos || rest >= line.size()) break;  // only blanks, or one character, left over
        out += line.substr(0, std::max<size_t>(1, line.find_last_not_of(' ', lineEnd - 1) + 1)) + "\n";
        line.erase(0, line.find_first_not_of(' ', rest));
    }
    return out + line;
}

}  // namespace

std::string laidOut(const std::string& text, int width, const TextWidth& widthOf) {
    int widest = 0;
    for (const std::string& line : split(text, "\n")) widest = std::max(widest, widthOf(line));
    if (widest <= width) return text;
    std::string out;
    for (std::string paragraph : split(text, "\n\n")) {
        std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
        out += (out.empty() ? "" : "\n\n") + filled(paragraph, std::min(widest, width), widthOf);
    }
    return out;
}
