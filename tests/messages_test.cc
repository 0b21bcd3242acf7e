// The one place where the tests spell out the texts that the user reads,
// word for word; every other test takes them from the program's own names
// (the scenario tests through the drovel-messages program).
#include "messages.h"

#include <gtest/gtest.h>

#include <string>

// Compares texts from the program with literal copies, row by row. The table calls the text
// functions with short sample paths while it is being built, and one loop at the end checks the
// results. A deliberate change of wording therefore needs the same change in its row here, line
// ends and blanks included.
TEST(Messages, TextsAreExactlyTheSystemsOwn) {
    // The fields are std::string so that constants and composed texts fit the same row and
    // EXPECT_EQ compares characters; on two plain char pointers it would compare addresses. Rows
    // are filled by position: name, text, expected.
    struct Case {
        std::string name, text, expected;
    };
    // The samples are chosen to show how arguments are placed. "/a b" has a blank and must appear
    // as it is, without quotes or escapes. The command that could not be started has quotes of its
    // own and still gets a pair around it, with -1 printed as a number. "S" must turn up twice in
    // the named keep question. The last argument of notAllMovedText picks the wording: true gives
    // "moved into /usr/dist", false gives "moved to /k". The labels share one row, joined with
    // "|", so a change to one of them fails the whole row.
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
        {"unpack failed", unpackFailedText("x y.tar"),
         "Unable to unpack x y.tar. Make sure that the file is in the tar(1m) format.\n"
         "If you are trying to install from a software distribution, use Instarra(1M)."},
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
        {"kept", keptText("/k"),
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
        {"handled elsewhere", handledElsewhereText("/d/x.tar"),
         "Another run of the installer has already unpacked /d/x.tar."},
        {"not all to", notAllMovedText("/k", "/s", false),
         "Not all of the distribution could be moved to /k.\nWhat was not moved is still in /s."},
    };
    // EXPECT_EQ does not end the test, so one run reports each row that differs, and the name says
    // which row it was.
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}
