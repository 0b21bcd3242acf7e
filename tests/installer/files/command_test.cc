#include "installer/files/command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "installer/base/debug.h"
#include "tests/sh_oracle.h"

namespace {

// What /bin/sh makes of a command line: each argument of printf, as
// "<arg>" with its bytes, so that word splitting and expansion show; a
// line the shell cannot run shows its status.
std::string shellWords(const std::string& line) { return shellArguments(line); }

const char* const hostile[] = {
    "plain",        "",           "with blank", "it's",  "\"double\"",  "$(echo no)", "`echo no`",
    "a;b",          "*",          "~",          "$HOME", "back\\slash", "new\nline",  "tab\there",
    "\x80\xff\xfe", "host:/path", "'",          "''",    "!x",          "&|<>",
};

}  // namespace

TEST(ShellQuote, EveryPathIsOneWordByteForByte) {
    for (const char* text : hostile) {
        EXPECT_EQ(shellWords(shellQuote(text)), "<" + std::string(text) + ">") << text;
    }
}

// The fuzz targets' in-process reading of the shell's quoting agrees with
// the shell wherever it reads a line at all.
TEST(ShellOracle, PlainReadingAgreesWithTheShell) {
    const std::string lines[] = {shellQuote("a b") + " -n",
                                 "'it'\\''s' x\\ y",
                                 "'/nonexistent-drovel'/* '/t'",
                                 "''",
                                 "plain:word=1,2+3@%^!",
                                 "'a'\"b\"",
                                 "~/x",
                                 "/*"};
    for (const std::string& line : lines) {
        std::string plain;
        if (plainShellArguments(line, &plain)) {
            EXPECT_EQ(plain, shellArguments(line)) << line;
        }
    }
    std::string plain;
    EXPECT_TRUE(plainShellArguments("'/nonexistent-drovel'/*", &plain)) << "a pattern that matches nothing";
    EXPECT_FALSE(plainShellArguments("/*", &plain)) << "a pattern that may match: only the shell can tell";
    EXPECT_FALSE(plainShellArguments("$HOME", &plain));
}

TEST(ComposeCommand, PathsAreQuotedAndNeverTakenForOptions) {
    EXPECT_EQ(composeCommand({literal("/bin/rm"), literal("-rf"), path("/usr/dist/a b")}),
              "/bin/rm -rf '/usr/dist/a b'");
    EXPECT_EQ(composeCommand({literal("/bin/rm"), literal("-rf"), path("-rf x")}), "/bin/rm -rf './-rf x'");
    EXPECT_EQ(composeCommand({literal("/bin/mv"), path("/s p", "/*"), path("/t")}), "/bin/mv '/s p'/* '/t'");
    EXPECT_EQ(shellWords(composeCommand({path("it's"), path("-n"), literal("> /dev/null")})), "");
    EXPECT_EQ(shellWords(composeCommand({path("it's"), path("-n")})), "<it's><./-n>");
}

// drovel's own commands run without the option variables of the programs
// they start (a compressor's or tar's), which could change what those do;
// the installation tool, no command of drovel's own, gets them as given.
TEST(RunCommand, OptionVariablesReachOnlyTheInstallationTool) {
    // The variables are kept when first removed: a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("TAR_OPTIONS", "--to-stdout", 1);
            setenv("XZ_OPT", "--memlimit=1KiB", 1);
            int own = runCommand("test -z \"$TAR_OPTIONS$XZ_OPT\"");
            int tool = runWithGivenEnvironment("test \"$TAR_OPTIONS $XZ_OPT\" = \"--to-stdout --memlimit=1KiB\"");
            int ownAgain = runCommand("test -z \"$TAR_OPTIONS$XZ_OPT\"");
            exit(own == 0 && tool == 0 && ownAgain == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A command's error lines: the first few reach standard error, then one
// line counts the rest; the trace, while Debug is set, has them all.
TEST(RunCommand, ErrorLinesAreCutToAFewAndCounted) {
    struct Case {
        int lines;
        bool debug;
        std::string stderrText;
        int tracedLines;
    };
    const Case cases[] = {
        {0, false, "", 0},
        {5, false, "e1\ne2\ne3\ne4\ne5\n", 0},
        {6, false, "e1\ne2\ne3\ne4\ne5\ndrovel: 1 more lines like these\n", 0},
        {70758, true, "e1\ne2\ne3\ne4\ne5\ndrovel: 70753 more lines like these\n", 70758},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Debug = c.debug;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int result = runCommand("i=1; while [ $i -le " + std::to_string(c.lines) +
                                " ]; do echo e$i >&2; i=$((i+1)); done; exit 3");
        const std::string traced = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
        Debug = 0;
        EXPECT_TRUE(WIFEXITED(result) && WEXITSTATUS(result) == 3) << "the command's own status";
        int tracedLines = 0;
        for (char ch : traced) tracedLines += ch == '\n';
        EXPECT_EQ(tracedLines, c.tracedLines);
    }
}

TEST(RunCommand, KeptErrorLinesCanBeDropped) {
    int errors = -1;
    testing::internal::CaptureStderr();
    runCommandKeepingErrors("echo 'tar: Unexpected EOF in archive' >&2", &errors);
    dropErrorLines(errors);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
