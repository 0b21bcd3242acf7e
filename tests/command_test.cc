#include "command.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What /bin/sh makes of a command line: each argument of printf, as
// "<arg>" with its bytes, so that word splitting and expansion show.
std::string shellWords(const std::string& line) {
    FILE* p = popen(("printf '<%s>' " + line).c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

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
