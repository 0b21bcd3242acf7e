// Where a dialog's long lines break, with every character 10 pixels wide.
#include "line_breaks.h"

#include <gtest/gtest.h>

#include <string>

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
        {"after a blank", "one two three", 8, "one two \nthree"},
        {"a word longer than the line", "abcdefghij", 4, "abcd\nefgh\nij"},
        {"no character cut", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2,
         "\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\n\xC3\xA9"},
        {"line ends of the text stay", "ab\ncdefg\n", 3, "ab\ncde\nfg\n"},
        {"not even one character fits", "ab", 0, "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brokenToFit(c.text, 10 * c.characters, tenPerCharacter), c.shown);
    }
}
