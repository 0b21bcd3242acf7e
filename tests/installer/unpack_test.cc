// How an unpack ended, from tar's status, the feeder's report and the
// place: each cause told apart, none judged from tar's words.
#include "installer/unpack.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace {
const int tarFailed = 2 << 8;                       // exit status 2
const int killedByFileSize = SIGXFSZ;               // tar itself killed
const int shellSawFileSize = (128 + SIGXFSZ) << 8;  // through a shell
}  // namespace

TEST(JudgeUnpack, EachCauseItsOwnEnd) {
    struct Case {
        const char* name;
        UnpackFacts facts;
        UnpackEnd end;
    };
    const Case cases[] = {
        {"whole", {true, 0, 0, FeedEnd::fed, false}, UnpackEnd::whole},
        {"damaged member", {true, 0, tarFailed, FeedEnd::damaged, false}, UnpackEnd::damaged},
        {"tar failed on an archive checked to its end",
         {true, 0, tarFailed, FeedEnd::fed, false, true},
         UnpackEnd::notWritten},
        {"tar failed before the archive's end",
         {true, 0, tarFailed, FeedEnd::fed, false, false},
         UnpackEnd::tarStopped},
        {"cut download", {true, 0, tarFailed, FeedEnd::cut, false}, UnpackEnd::cut},
        {"cut download in a nearly full place", {true, 0, tarFailed, FeedEnd::cut, true}, UnpackEnd::cut},
        {"past the allowance", {true, 0, 0, FeedEnd::refused, false}, UnpackEnd::pastAllowance},
        {"the place filled", {true, 0, tarFailed, FeedEnd::fed, true}, UnpackEnd::placeFilled},
        {"the place filled, the archive checked",
         {true, 0, tarFailed, FeedEnd::fed, true, true},
         UnpackEnd::placeFilled},
        {"a file past the size limit", {true, 0, killedByFileSize, FeedEnd::fed, false}, UnpackEnd::fileTooLarge},
        {"the same through a shell", {true, 0, shellSawFileSize, FeedEnd::fed, true}, UnpackEnd::fileTooLarge},
        {"no process for the shell", {true, EAGAIN, -1, FeedEnd::fed, false}, UnpackEnd::noProcesses},
        {"no process for the feeder", {false, EAGAIN, -1, FeedEnd::notStarted, false}, UnpackEnd::noProcesses},
        {"the shell not started otherwise", {true, ENOENT, -1, FeedEnd::fed, false}, UnpackEnd::notStarted},
        {"no memory for the decoder", {true, 0, tarFailed, FeedEnd::noMemory, false}, UnpackEnd::noMemory},
        {"a read of the download failed", {true, 0, tarFailed, FeedEnd::unreadable, false}, UnpackEnd::unreadable},
        {"the feeder died", {true, 0, tarFailed, FeedEnd::notStarted, false}, UnpackEnd::feederDied},
        {"cancelled", {true, 0, tarFailed, FeedEnd::cancelled, true}, UnpackEnd::cancelled},
    };
    for (const Case& c : cases) EXPECT_EQ(judgeUnpack(c.facts), c.end) << c.name;
}
