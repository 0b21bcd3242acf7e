#include "installer/messages.h"

#include <libintl.h>
#include <limits.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <initializer_list>

const char* const okLabel = forCatalog("OK");
const char* const cancelLabel = forCatalog("Cancel");
const char* const chooseAnotherLabel = forCatalog("Choose another temporary directory");
const char* const saveLabel = forCatalog("Save");
const char* const removeLabel = forCatalog("Remove");
const char* const tryAgainLabel = forCatalog("OK, try again");
const char* const letMeTryAgainLabel = forCatalog("No, let me try again");
const char* const sureLabel = forCatalog("Yes, I'm sure");
const char* const keepItLabel = forCatalog("Keep it");

const char* const busyMessage = forCatalog("Unpacking distribution ... please wait");
const char* const savingMessage = forCatalog("Saving distribution ... please wait");
const char* const removingMessage = forCatalog("Removing distribution ... please wait");
const char* const removingUnpackedMessage =
    forCatalog("Not enough space here: removing what was unpacked ... please wait");
const char* const installToolNotStarted = forCatalog("Couldn't run Instarra!");
const char* const keepQuestion =
    forCatalog("Do you want to save this distribution\nfor future installations, or remove it?");
const char* const alreadySomething = forCatalog("There's already something by that name");
const char* const cannotMakeDirectory = forCatalog("Can't make that directory");
const char* const untrustedDirectory = forCatalog(
    "Other users can change that directory.\nChoose one that belongs to you and that only you can write to.");
const char* const notOwnDirectory = forCatalog(
    "What is made in that directory would belong to another user.\nChoose one where what you make is yours.");
const char* const reallyDiscard = forCatalog("You hit CANCEL -- are you sure you don't want to save?");

namespace {

// The user's words for a text of the system's own (the text itself where
// no catalog has it).
const char* tr(const char* text) { return dgettext(textDomain, text); }

// format with each "%s" (and "%d") replaced by the next of args, in order.
std::string fill(const char* format, std::initializer_list<std::string> args) {
    std::string text;
    auto next = args.begin();
    for (const char* at = format; *at; at++) {
        if (at[0] == '%' && (at[1] == 's' || at[1] == 'd') && next != args.end()) {
            text += *next++;
            at++;
        } else {
            text += *at;
        }
    }
    return text;
}

std::string fill(const char* format, const std::string& arg) { return fill(format, {arg}); }

}  // namespace

std::string candidateFailureText(CandidateFailure failure, const std::string& candidate) {
    switch (failure) {
    case CandidateFailure::missing: return fill(tr("%s doesn't exist"), candidate);
    case CandidateFailure::noRoom: return fill(tr("Not enough space in %s to unpack the distribution"), candidate);
    case CandidateFailure::untrusted: return fill(tr("Other users can change %s"), candidate);
    case CandidateFailure::notWritable: break;
    }
    return fill(tr("Can't write to directory %s"), candidate);
}

std::string commandNotStartedText(const std::string& line, int result) {
    return fill(tr("Couldn't run command '%s': error %d"), {line, std::to_string(result)});
}

std::string unpackFailedText(const std::string& archive, bool toolPresent) {
    if (!toolPresent)
        return fill(tr("Unable to unpack %s. Make sure that the file is in the tar(1m) format."), archive);
    return fill(tr("Unable to unpack %s. Make sure that the file is in the tar(1m) format.\n"
                   "If you are trying to install from a software distribution, use Instarra(1M)."),
                archive);
}

std::string endsEarlyText(const std::string& archive) {
    return "\n\n" + fill(tr("%s ends early: the download may be incomplete."), archive);
}

std::string systemLimitText(const std::string& archive, SystemLimit limit) {
    const char* format = nullptr;
    switch (limit) {
    case SystemLimit::fileSize:
        format = forCatalog(
            "Unable to unpack %s: a file in it is larger than this process may write (its file size limit).");
        break;
    case SystemLimit::processes:
        format = forCatalog(
            "Unable to unpack %s: no more processes could be started for you (your limit of processes is "
            "reached).");
        break;
    case SystemLimit::memory:
        format = forCatalog(
            "Unable to unpack %s: the decoder could not have the memory that the archive's format needs (this "
            "process's memory limit is too low).");
        break;
    case SystemLimit::feederDied:
        format = forCatalog("Unable to unpack %s: the process that decodes it ended unexpectedly.");
        break;
    }
    return fill(format ? tr(format) : "%s", archive) + "\n" + tr("The archive itself may be sound.");
}

std::string notWrittenText(const std::string& archive, bool checked) {
    if (!checked)
        return fill(tr("Unable to unpack %s: tar ended before the end of the archive (its messages are on standard "
                       "error)."),
                    archive);
    return fill(tr("Unable to unpack %s: tar could not write all of it (a disk error, a quota, or a name the file "
                   "system refuses; tar's messages are on standard error).\nThe archive itself is sound."),
                archive);
}

std::string unreadableText(const std::string& archive, const std::string& why) {
    return fill(tr("Unable to unpack %s: it could not be read (%s)."), {archive, why});
}

std::string unpackLeftText(const std::string& staging) {
    return "\n\n" + fill(tr("What was unpacked is in %s."), staging);
}

std::string emptyDownloadText(const std::string& archive) {
    return fill(tr("%s is empty: it has already been unpacked.\nDownload it again to install it."), archive);
}

std::string notAnArchiveText(const std::string& archive) {
    return fill(tr("%s is not a tar archive, compressed or plain.\nNothing has been unpacked."), archive);
}

std::string distSourceRefusedText(const std::string& distSource, Untrusted why, const std::string& failed) {
    switch (why) {
    case Untrusted::groupWritable:
        return fill(tr("%s was not used: its group can write to it and it has no sticky bit."), distSource);
    case Untrusted::otherWritable:
        return fill(tr("%s was not used: everyone can write to it and it has no sticky bit."), distSource);
    case Untrusted::otherOwner: return fill(tr("%s was not used: it belongs to another user."), distSource);
    case Untrusted::ancestor:
        return fill(tr("%s was not used: other users can change %s, on the way to it."), {distSource, failed});
    case Untrusted::otherUsersLink:
        return fill(tr("%s was not used: %s is a symbolic link of another user."), {distSource, failed});
    case Untrusted::none: break;
    }
    return "";
}

std::string distSourceNotOwnText(const std::string& distSource) {
    return fill(tr("%s was not used: what is made there would belong to another user (the file server maps you to "
                   "another)."),
                distSource);
}

std::string onlyCopyText(const std::string& archive, const std::string& staging) {
    return fill(tr("The installation did not succeed and the download %s has been emptied: %s is the only copy of "
                   "the distribution. Remove it anyway?"),
                {archive, staging});
}

std::string namedKeepQuestion(const std::string& staging) {
    return fill(tr("The %s directory has been created to serve\nas a distribution source.  The %s directory\n"
                   "name was automatically generated.  You may save this\n"
                   "directory for future installations, or remove it.\nIf you choose to save it, you may give it a "
                   "more\ndescriptive name."),
                {staging, staging});
}

std::string savedText(const std::string& distSource) {
    return fill(tr("The distribution has been saved in %s"), distSource);
}

std::string keptText(const std::string& chosen, bool toolPresent) {
    if (!toolPresent) return fill(tr("The directory has been saved as\n\"%s\"."), chosen);
    return fill(tr("The directory has been saved.\nTo install from this source again,\ndrag the \"%s\" directory "
                   "into\nthe Instarra drop pocket."),
                chosen);
}

std::string notAllMovedText(const std::string& target, const std::string& staging, bool intoDistSource) {
    return fill(intoDistSource ? tr("Not all of the distribution could be moved into %s.\nWhat was not moved is "
                                    "still in %s.")
                               : tr("Not all of the distribution could be moved to %s.\nWhat was not moved is still "
                                    "in %s."),
                {target, staging});
}

std::string nothingMovedText(const std::string& target, const std::string& staging) {
    if (staging.empty()) return fill(tr("Nothing of the distribution could be moved to %s."), target);
    return fill(tr("Nothing of the distribution could be moved to %s.\nIt is all still in %s."), {target, staging});
}

std::string stagingGoneText(const std::string& staging) {
    return fill(tr("The distribution could not be saved:\nthe %s directory no longer exists."), staging);
}

std::string anotherRunUnpackingText(const std::string& archive) {
    return fill(tr("Another run of the installer is unpacking %s."), archive);
}

std::string handledElsewhereText(const std::string& archive) {
    return fill(tr("Another run of the installer has already unpacked %s."), archive);
}

std::string notRemovedText(const std::string& staging) { return fill(tr("Not all of %s could be removed."), staging); }

std::string copiedButLeftText(const std::string& target, const std::string& staging) {
    return fill(tr("The distribution has been copied to %s,\nbut its first copy in %s could not be removed."),
                {target, staging});
}

namespace {
// n bytes for a reader: in MB with one decimal below 10 MB, else whole.
std::string megabytes(uint64_t n) {
    const double mb = static_cast<double>(n) / 1e6;
    char text[32];
    snprintf(text, sizeof text, mb < 10 ? "%.1f" : "%.0f", mb);
    return fill(tr("%s MB"), text);
}
}  // namespace

std::string moveCauseText(MoveCause cause, const std::string& target, const std::string& name, bool othersEntry,
                          uint64_t needed, uint64_t free) {
    switch (cause) {
    case MoveCause::taken:
        return fill(othersEntry ? tr("%s already holds %s of another user.")
                                : tr("%s already holds %s, which is not replaced."),
                    {target, name});
    case MoveCause::noRight: return fill(tr("You have no right to write into %s."), target);
    case MoveCause::noRoom:
        return fill(tr("There is not enough room in %s: it needs %s, %s are free."),
                    {target, megabytes(needed), megabytes(free)});
    case MoveCause::notStarted: return tr("The command that moves it could not be started.");
    case MoveCause::notFlushed:
        return fill(tr("What was copied to %s could not be made sure to be on its disk, so it was not kept."), target);
    case MoveCause::none:
    case MoveCause::failed: break;
    }
    return tr("The command that moves it failed (its messages are on standard error).");
}

void useUsersLanguage() {
    // The messages' language and the characters' encoding from the
    // environment; numbers stay as the C locale writes them.
    setlocale(LC_MESSAGES, "");
    setlocale(LC_CTYPE, "");
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, static_cast<size_t>(n));
        dir.resize(dir.rfind('/'));      // .../bin
        dir.resize(dir.rfind('/') + 1);  // ...
        bindtextdomain(textDomain, (dir + "share/locale").c_str());
    }
    bind_textdomain_codeset(textDomain, "UTF-8");
    textdomain(textDomain);  // the framework's own texts are looked up there too
}
