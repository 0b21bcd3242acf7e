// The chooser's text conversion without Motif: every byte that is no UTF-8
// comes back as it was; UTF-8 passes as it is.
#include "text_marks.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextMarks, EveryByteThatIsNoUtf8ComesBack) {
    for (int b = 0x80; b <= 0xFF; b++) {
        const std::string alone(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        std::string marked = shown(alone, true);
        EXPECT_EQ(marked.size(), 3u) << "one private-use mark";
        EXPECT_EQ(bytesOf(marked), alone);
        EXPECT_EQ(shown(alone, false), "\xEF\xBF\xBD");
        // Between ASCII, and twice in a row.
        const std::string mixed = "a" + alone + alone + "/z";
        EXPECT_EQ(bytesOf(shown(mixed, true)), mixed);
    }
}

TEST(TextMarks, Utf8PassesAsItIs) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"ASCII", "/home/a b/dist", true},
        {"two bytes", "T\xC3\xA9l\xC3\xA9", true},
        {"three bytes", "\xE4\xB8\x8B\xE8\xBD\xBD", true},
        {"four bytes", "\xF0\x9F\x93\xA6", true},
        {"overlong", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut", "\xE4\xB8", false},
        {"Latin-1 in UTF-8", "T\xE9l\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.text, false) == c.text, c.valid);
        EXPECT_EQ(shown(c.text, true) == c.text, c.valid);
        EXPECT_EQ(bytesOf(shown(c.text, true)), c.text) << "byte for byte";
    }
}

TEST(TextMarks, CharacterCutByTheEndOfItsRange) {
    // A character that the range cuts is no character, whatever follows
    // the range: nothing past it is read.
    const unsigned char text[] = {0xE4, 0xB8, 0x8B, 'a'};
    EXPECT_EQ(utf8Length(text, 3), 3u);
    EXPECT_EQ(utf8Length(text, 2), 0u);
    EXPECT_EQ(utf8Length(text, 1), 0u);
    EXPECT_EQ(utf8Length(text + 3, 1), 1u);
}
