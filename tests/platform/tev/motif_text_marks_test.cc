// Text for the dialogs without Motif: every byte that is no UTF-8 shows as
// U+FFFD, and a path shown so comes back as its bytes through the file
// system; UTF-8 passes as it is.
#include "platform/tev/motif_text_marks.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/temp_dir.h"

namespace {

const std::string replacement = "\xEF\xBF\xBD";

}  // namespace

TEST(TextMarks, EveryByteThatIsNoUtf8ComesBack) {
    TempDir dir;
    for (int b = 0x80; b <= 0xFF; b++) {
        const std::string alone(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        EXPECT_EQ(shown(alone), replacement);
        // A folder of its own (its number keeps it apart from the others),
        // the byte twice in a row and between ASCII, and a new name in it.
        char number[8];
        snprintf(number, sizeof number, "%02x", b);
        const std::string folder = dir / (number + alone + alone + "z");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        EXPECT_EQ(shown(folder + "/new"), dir.path() + "/" + number + replacement + replacement + "z/new");
        EXPECT_EQ(pathBytes(shown(folder + "/new"), {}), folder + "/new");
        EXPECT_EQ(pathBytes(shown(folder + "/"), {}), folder + "/");
    }
}

TEST(TextMarks, LookAlikes) {
    // Three names that show alike: the one on the first offered path that
    // holds one, else the first in byte order; a name shown so that is not
    // there stays as shown.
    TempDir dir;
    for (const char* name : {"T\xE9l", "T\xE8l", "T\xEF\xBF\xBDl"}) ASSERT_EQ(mkdir((dir / name).c_str(), 0700), 0);
    const std::string shownPath = dir / ("T" + replacement + "l/dist");
    EXPECT_EQ(pathBytes(shownPath, {}), dir / "T\xE8l/dist");
    EXPECT_EQ(pathBytes(shownPath, {dir / "T\xE9l/distAb12", dir.path()}), dir / "T\xE9l/dist");
    EXPECT_EQ(pathBytes(shownPath, {dir / "T\xEF\xBF\xBDl", dir / "T\xE8l"}), dir / "T\xEF\xBF\xBDl/dist")
        << "the first offered";
    EXPECT_EQ(pathBytes(shownPath, {dir / "T\xE9lx/dist"}), dir / "T\xE8l/dist") << "only a whole part counts";
    EXPECT_EQ(pathBytes(dir / ("n" + replacement + "w/x"), {}), dir / ("n" + replacement + "w/x"));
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
        EXPECT_EQ(shown(c.text) == c.text, c.valid);
        if (c.valid) {
            EXPECT_EQ(pathBytes(c.text, {}), c.text);
        }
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
