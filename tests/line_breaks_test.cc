// How a dialog lays out its text, with every character 10 pixels wide.
#include "line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "text_marks.h"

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
// at blanks and after "/".
TEST(LineBreaks, KeepQuestionOverPathLengths) {
    const int width = 700;
    for (size_t length : {11, 20, 29, 30, 45, 80, 150, 400}) {
        std::string path;
        while (path.size() + 11 < length) path += "/ab-cdefgh";
        path.resize(length - 11);
        if (!path.empty() && path.back() == '/') path.back() = 'x';
        path += "/dist3xK9Qz";
        const std::string text = "The " + path +
                                 " directory has been created to serve\nas a distribution source.  The " + path +
                                 " directory\nname was automatically generated.  You may save this\n"
                                 "directory for future installations, or remove it.\nIf you choose to save it, you "
                                 "may give it a more\ndescriptive name.";
        SCOPED_TRACE(length);
        const std::string shown = laidOut(text, width, tenPerCharacter);
        std::vector<std::string> lines = linesOf(shown);
        int longest = 0;
        for (const std::string& line : lines) longest = std::max(longest, tenPerCharacter(line));
        EXPECT_LE(longest, width);
        if (length <= 29) {
            EXPECT_EQ(shown, text) << "its own line ends";
            continue;
        }
        for (size_t i = 0; i + 1 < lines.size(); i++)
            EXPECT_GE(2 * tenPerCharacter(lines[i]), longest) << "line " << i << " of\n" << shown;
        // The same characters but for blanks and line ends, and a line ends
        // only where the text had a blank or a "/".
        std::string written, laid;
        std::set<size_t> breakable;
        for (size_t i = 0; i < text.size(); i++) {
            if (text[i] == ' ' || text[i] == '\n') {
                breakable.insert(written.size());
            } else {
                written += text[i];
                if (text[i] == '/') breakable.insert(written.size());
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
