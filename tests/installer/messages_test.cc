// The one place where the tests spell out the texts that the user reads,
// word for word; every other test takes them from the program's own names
// (the scenario tests through the drovel-messages program).
#include "installer/messages.h"

#include <gtest/gtest.h>

#include <string>

TEST(Messages, TextsAreExactlyTheSystemsOwn) {
    struct Case {
        std::string name, text, expected;
    };
    const Case cases[] = {
        {"busy", busyMessage, "Unpacking distribution ... please wait"},
        {"saving", savingMessage, "Saving distribution ... please wait"},
        {"labels",
         std::string(okLabel) + "|" + cancelLabel + "|" + chooseAnotherLabel + "|" + saveLabel + "|" + removeLabel +
             "|" + tryAgainLabel + "|" + letMeTryAgainLabel + "|" + sureLabel,
         "OK|Cancel|Choose another temporary directory|Save|Remove|OK, try again|No, let me try again|Yes, I'm sure"},
        {"missing", candidateFailureText(CandidateFailure::missing, "/a b"), "/a b doesn't exist"},
        {"no room", candidateFailureText(CandidateFailure::noRoom, "/a b"),
         "Not enough space in /a b to unpack the distribution"},
        {"not writable", candidateFailureText(CandidateFailure::notWritable, "/a b"), "Can't write to directory /a b"},
        {"untrusted place", candidateFailureText(CandidateFailure::untrusted, "/a b"), "Other users can change /a b"},
        {"not started", commandNotStartedText("/usr/bin/tar xf 'x'", -1),
         "Couldn't run command '/usr/bin/tar xf 'x'': error -1"},
        {"unpack failed", unpackFailedText("x y.tar", true),
         "Unable to unpack x y.tar. Make sure that the file is in the tar(1m) format.\n"
         "If you are trying to install from a software distribution, use Instarra(1M)."},
        {"unpack failed, no tool", unpackFailedText("x y.tar", false),
         "Unable to unpack x y.tar. Make sure that the file is in the tar(1m) format."},
        {"tool", installToolNotStarted, "Couldn't run Instarra!"},
        {"keep", keepQuestion, "Do you want to save this distribution\nfor future installations, or remove it?"},
        {"named keep", namedKeepQuestion("S"),
         "The S directory has been created to serve\nas a distribution source.  The S directory\n"
         "name was automatically generated.  You may save this\ndirectory for future installations, or remove it.\n"
         "If you choose to save it, you may give it a more\ndescriptive name."},
        {"saved", savedText("/usr/dist"), "The distribution has been saved in /usr/dist"},
        {"already", alreadySomething, "There's already something by that name"},
        {"cannot make", cannotMakeDirectory, "Can't make that directory"},
        {"discard", reallyDiscard, "You hit CANCEL -- are you sure you don't want to save?"},
        {"kept, no tool", keptText("/k", false), "The directory has been saved as\n\"/k\"."},
        {"kept", keptText("/k", true),
         "The directory has been saved.\nTo install from this source again,\ndrag the \"/k\" directory into\n"
         "the Instarra drop pocket."},
        {"not all into", notAllMovedText("/usr/dist", "/s", true),
         "Not all of the distribution could be moved into /usr/dist.\nWhat was not moved is still in /s."},
        {"gone", stagingGoneText("/s"), "The distribution could not be saved:\nthe /s directory no longer exists."},
        {"untrusted", untrustedDirectory,
         "Other users can change that directory.\nChoose one that belongs to you and that only you can write to."},
        {"not removed", notRemovedText("/s"), "Not all of /s could be removed."},
        {"copied but left", copiedButLeftText("/usr/dist", "/s"),
         "The distribution has been copied to /usr/dist,\nbut its first copy in /s could not be removed."},
        {"another run", anotherRunUnpackingText("/d/x.tar"), "Another run of the installer is unpacking /d/x.tar."},
        {"handled elsewhere", handledElsewhereText("/d/x.tar"),
         "Another run of the installer has already unpacked /d/x.tar."},
        {"not all to", notAllMovedText("/k", "/s", false),
         "Not all of the distribution could be moved to /k.\nWhat was not moved is still in /s."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

// The causes a failed move names, with the facts in them.
TEST(Messages, MoveCausesNameTheirFacts) {
    struct Case {
        MoveCause cause;
        bool others;
        uint64_t needed, free;
        std::string expected;
    };
    const Case cases[] = {
        {MoveCause::taken, true, 0, 0, "/usr/dist already holds hello-2.10 of another user."},
        {MoveCause::taken, false, 0, 0, "/usr/dist already holds hello-2.10, which is not replaced."},
        {MoveCause::noRight, false, 0, 0, "You have no right to write into /usr/dist."},
        {MoveCause::noRoom, false, 56700000, 1048576,
         "There is not enough room in /usr/dist: it needs 57 MB, 1.0 MB are free."},
        {MoveCause::failed, false, 0, 0, "The command that moves it failed (its messages are on standard error)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moveCauseText(c.cause, "/usr/dist", "hello-2.10", c.others, c.needed, c.free), c.expected);
}
