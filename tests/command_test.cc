#include "command.h"

#include <gtest/gtest.h>

#include <string>

#include "sh_oracle.h"

namespace {

// What /bin/sh makes of a command line: each argument of printf, as
// "<arg>" with its bytes, so that word splitting and expansion show; a
// line the shell cannot run shows its status.
std::string shellWords(const std::string& line) { return shellArguments(line); }

const char* const hostile[] = {
    "plain", "", "with blank", "it's", "\"double\"", "$(echo no)", "`echo no`", "a;b", "*", "~",
    "$HOME", "back\\slash", "new\nline", "tab\there", "\x80\xff\xfe", "host:/path", "'", "''", "!x", "&|<>",
};

}  // namespace

TEST(ShellQuote, EveryPathIsOneWordByteForByte) {
    for (const char* text : hostile) {
        EXPECT_EQ(shellWords(shellQuote(text)), "<" + std::string(text) + ">") << text;
    }
}

TEST(ComposeCommand, PathsAreQuotedAndNeverTakenForOptions) {
    EXPECT_EQ(composeCommand({literal("/bin/rm"), literal("-rf"), path("/usr/dist/a b")}),
              "/bin/rm -rf '/usr/dist/a b'");
    EXPECT_EQ(composeCommand({literal("/bin/rm"), literal("-rf"), path("-rf x")}), "/bin/rm -rf './-rf x'");
    EXPECT_EQ(composeCommand({literal("/bin/mv"), path("/s p", "/*"), path("/t")}), "/bin/mv '/s p'/* '/t'");
    EXPECT_EQ(shellWords(composeCommand({path("it's"), path("-n"), literal("> /dev/null")})), "");
    EXPECT_EQ(shellWords(composeCommand({path("it's"), path("-n")})), "<it's><./-n>");
}

TEST(RunCommand, ReturnsWhatTheShellReports) {
    EXPECT_EQ(runCommand("true"), 0);
    EXPECT_GT(runCommand("exit 3"), 0);
    setCommandRunner([](const char*) { return -1; });
    EXPECT_LT(runCommand("true"), 0);
    setCommandRunner(nullptr);
    EXPECT_EQ(runCommand("true"), 0);
}
