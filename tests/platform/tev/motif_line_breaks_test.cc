// How a dialog lays out its text, with every character 10 pixels wide.
#include "platform/tev/motif_line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/tev/motif_text_marks.h"

namespace {

int tenPerCharacter(const std::string& line) {
    int characters = 0;
    for (size_t at = 0; at < line.size(); characters++) {
        size_t len = utf8Length(reinterpret_cast<const unsigned char*>(line.data()) + at, line.size() - at);
        at += len ? len : 1;
    }
    return 10 * characters;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

TEST(LineBreaks, WhereLinesBreak) {
    struct Case {
        const char* name;
        std::string text;
        int characters;  // the width, in characters
        std::string shown;
    };
    const Case cases[] = {
        {"fits", "/tmp/a.tar", 10, "/tmp/a.tar"},
        {"a path between its parts", "/home/user/downloads/x.tar", 12, "/home/user/\ndownloads/\nx.tar"},
        {"the last slash that fits", "a/b/c/defgh", 7, "a/b/c/\ndefgh"},
        {"before a blank, which goes", "one two three", 8, "one two\nthree"},
        {"two blanks go", "ab.  cd ef", 4, "ab.\ncd\nef"},
        {"a word longer than the line", "abcdefghij", 4, "abcd\nefgh\nij"},
        {"one longer than a line fills it first", "ab/cdefghijkl m", 6, "ab/cde\nfghijk\nl m"},
        {"so after a blank", "ab cdefghijkl", 6, "ab cde\nfghijk\nl"},
        {"no character cut", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2,
         "\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\n\xC3\xA9"},
        {"own line ends while every line fits", "ab\ncde\nf", 3, "ab\ncde\nf"},
        {"one line too wide: all refilled", "a\nb\ncdefgh", 4, "a b\ncdef\ngh"},
        {"an empty line parts paragraphs", "ab\n\ncdefg", 3, "ab\n\ncde\nfg"},
        {"not even one character fits", "ab", 0, "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(laidOut(c.text, 10 * c.characters, tenPerCharacter), c.shown);
    }
}

// The keep question, as long as the path of its staging directory makes it,
// on a dialog 70 characters wide: its own line ends while its lines fit
// (a path of up to 29 characters), else a text filled evenly, broken only
// at blanks and after "/", or inside a part of the path wider than a line.
TEST(LineBreaks, KeepQuestionOverPathLengths) {
    const int width = 700;
    struct Case {
        size_t length;  // of the path
        size_t part;    // of each part of it, with its "/"
    };
    const Case cases[] = {{11, 10}, {20, 10},  {29, 10},  {30, 10},   {45, 10},
                          {80, 10}, {150, 10}, {400, 10}, {150, 100}, {400, 250}};
    for (const Case& c : cases) {
        std::string path;
        while (path.size() + 11 < c.length) path += "/" + std::string(c.part - 1, 'p');
        path.resize(c.length - 11);
        if (!path.empty() && path.back() == '/') path.back() = 'x';
        path += "/dist3xK9Qz";
        const std::string text = "The " + path +
                                 " directory has been created to serve\nas a distribution source.  The " + path +
                                 " directory\nname was automatically generated.  You may save this\n"
                                 "directory for future installations, or remove it.\nIf you choose to save it, you "
                                 "may give it a more\ndescriptive name.";
        SCOPED_TRACE(path);
        const std::string shown = laidOut(text, width, tenPerCharacter);
        std::vector<std::string> lines = linesOf(shown);
        int longest = 0;
        for (const std::string& line : lines) longest = std::max(longest, tenPerCharacter(line));
        EXPECT_LE(longest, width);
        if (c.length <= 29) {
            EXPECT_EQ(shown, text) << "its own line ends";
            continue;
        }
        for (size_t i = 0; i + 1 < lines.size(); i++)
            EXPECT_GE(2 * tenPerCharacter(lines[i]), longest) << "line " << i << " of\n" << shown;
        // The same characters but for blanks and line ends, and a line ends
        // only where the text had a blank or a "/", or inside a word (up to a
        // blank or after a "/") wider than a line.
        std::string written, laid;
        std::set<size_t> breakable;
        size_t wordStart = 0;
        for (size_t i = 0; i <= text.size(); i++) {
            bool blank = i == text.size() || text[i] == ' ' || text[i] == '\n';
            if (!blank) written += text[i];
            if (blank || text[i] == '/') {
                size_t wordEnd = written.size();
                if (10 * (wordEnd - wordStart) > static_cast<size_t>(width))
                    for (size_t k = wordStart; k < wordEnd; k++) breakable.insert(k);
                breakable.insert(wordEnd);
                wordStart = wordEnd;
            }
        }
        for (const std::string& line : lines) {
            EXPECT_TRUE(laid.empty() || breakable.count(laid.size())) << "broken inside a word before: " << line;
            for (char ch : line)
                if (ch != ' ') laid += ch;
        }
        EXPECT_EQ(laid, written);
    }
}
