#include "messages.h"

#include <cstdio>

const char* const okLabel = "OK";
const char* const cancelLabel = "Cancel";
const char* const chooseAnotherLabel = "Choose another temporary directory";
const char* const saveLabel = "Save";
const char* const removeLabel = "Remove";
const char* const tryAgainLabel = "OK, try again";
const char* const letMeTryAgainLabel = "No, let me try again";
const char* const sureLabel = "Yes, I'm sure";
const char* const keepItLabel = "Keep it";

const char* const busyMessage = "Unpacking distribution ... please wait";
const char* const savingMessage = "Saving distribution ... please wait";
const char* const removingMessage = "Removing distribution ... please wait";
const char* const removingUnpackedMessage = "Not enough space here: removing what was unpacked ... please wait";
const char* const installToolNotStarted = "Couldn't run Instarra!";
const char* const keepQuestion = "Do you want to save this distribution\nfor future installations, or remove it?";
const char* const alreadySomething = "There's already something by that name";
const char* const cannotMakeDirectory = "Can't make that directory";
const char* const untrustedDirectory =
    "Other users can change that directory.\nChoose one that belongs to you and that only you can write to.";
const char* const notOwnDirectory =
    "What is made in that directory would belong to another user.\nChoose one where what you make is yours.";
const char* const reallyDiscard = "You hit CANCEL -- are you sure you don't want to save?";

std::string candidateFailureText(CandidateFailure failure, const std::string& candidate) {
    switch (failure) {
    case CandidateFailure::missing: return candidate + " doesn't exist";
    case CandidateFailure::noRoom: return "Not enough space in " + candidate + " to unpack the distribution";
    case CandidateFailure::untrusted: return "Other users can change " + candidate;
    case CandidateFailure::notWritable: break;
    }
    return "Can't write to directory " + candidate;
}

std::string commandNotStartedText(const std::string& line, int result) {
    return "Couldn't run command '" + line + "': error " + std::to_string(result);
}

std::string unpackFailedText(const std::string& archive, bool toolPresent) {
    std::string text = "Unable to unpack " + archive + ". Make sure that the file is in the tar(1m) format.";
    if (toolPresent) text += "\nIf you are trying to install from a software distribution, use Instarra(1M).";
    return text;
}

std::string endsEarlyText(const std::string& archive) {
    return "\n\n" + archive + " ends early: the download may be incomplete.";
}

std::string systemLimitText(const std::string& archive, SystemLimit limit) {
    std::string why;
    switch (limit) {
    case SystemLimit::fileSize: why = "a file in it is larger than this process may write (its file size limit)"; break;
    case SystemLimit::processes:
        why = "no more processes could be started for you (your limit of processes is reached)";
        break;
    case SystemLimit::memory:
        why =
            "the decoder could not have the memory that the archive's format needs (this process's memory "
            "limit is too low)";
        break;
    case SystemLimit::feederDied: why = "the process that decodes it ended unexpectedly"; break;
    }
    return "Unable to unpack " + archive + ": " + why + ".\nThe archive itself may be sound.";
}

std::string unreadableText(const std::string& archive, const std::string& why) {
    return "Unable to unpack " + archive + ": it could not be read (" + why + ").";
}

std::string unpackLeftText(const std::string& staging) { return "\n\nWhat was unpacked is in " + staging + "."; }

std::string emptyDownloadText(const std::string& archive) {
    return archive + " is empty: it has already been unpacked.\nDownload it again to install it.";
}

std::string notAnArchiveText(const std::string& archive) {
    return archive + " is not a tar archive, compressed or plain.\nNothing has been unpacked.";
}

std::string distSourceRefusedText(const std::string& distSource, Untrusted why, const std::string& failed) {
    std::string reason;
    switch (why) {
    case Untrusted::groupWritable: reason = "its group can write to it and it has no sticky bit"; break;
    case Untrusted::otherWritable: reason = "everyone can write to it and it has no sticky bit"; break;
    case Untrusted::otherOwner: reason = "it belongs to another user"; break;
    case Untrusted::ancestor: reason = "other users can change " + failed + ", on the way to it"; break;
    case Untrusted::otherUsersLink: reason = failed + " is a symbolic link of another user"; break;
    case Untrusted::none: break;
    }
    return distSource + " was not used: " + reason + ".";
}

std::string distSourceNotOwnText(const std::string& distSource) {
    return distSource +
           " was not used: what is made there would belong to another user (the file server maps you to "
           "another).";
}

std::string onlyCopyText(const std::string& archive, const std::string& staging) {
    return "The installation did not succeed and the download " + archive + " has been emptied: " + staging +
           " is the only copy of the distribution. Remove it anyway?";
}

std::string namedKeepQuestion(const std::string& staging) {
    return "The " + staging + " directory has been created to serve\nas a distribution source.  The " + staging +
           " directory\nname was automatically generated.  You may save this\n"
           "directory for future installations, or remove it.\nIf you choose to save it, you may give it a more\n"
           "descriptive name.";
}

std::string savedText(const std::string& distSource) { return "The distribution has been saved in " + distSource; }

std::string keptText(const std::string& chosen, bool toolPresent) {
    if (!toolPresent) return "The directory has been saved as\n\"" + chosen + "\".";
    return "The directory has been saved.\nTo install from this source again,\ndrag the \"" + chosen +
           "\" directory into\nthe Instarra drop pocket.";
}

std::string notAllMovedText(const std::string& target, const std::string& staging, bool intoDistSource) {
    return std::string("Not all of the distribution could be moved ") + (intoDistSource ? "into " : "to ") + target +
           ".\nWhat was not moved is still in " + staging + ".";
}

std::string nothingMovedText(const std::string& target, const std::string& staging) {
    std::string text = "Nothing of the distribution could be moved to " + target + ".";
    return staging.empty() ? text : text + "\nIt is all still in " + staging + ".";
}

std::string stagingGoneText(const std::string& staging) {
    return "The distribution could not be saved:\nthe " + staging + " directory no longer exists.";
}

std::string anotherRunUnpackingText(const std::string& archive) {
    return "Another run of the installer is unpacking " + archive + ".";
}

std::string handledElsewhereText(const std::string& archive) {
    return "Another run of the installer has already unpacked " + archive + ".";
}

std::string notRemovedText(const std::string& staging) { return "Not all of " + staging + " could be removed."; }

std::string copiedButLeftText(const std::string& target, const std::string& staging) {
    return "The distribution has been copied to " + target + ",\nbut its first copy in " + staging +
           " could not be removed.";
}

namespace {
// n bytes for a reader: in MB with one decimal below 10 MB, else whole.
std::string megabytes(uint64_t n) {
    const double mb = static_cast<double>(n) / 1e6;
    char text[32];
    snprintf(text, sizeof text, mb < 10 ? "%.1f MB" : "%.0f MB", mb);
    return text;
}
}  // namespace

std::string moveCauseText(MoveCause cause, const std::string& target, const std::string& name, bool othersEntry,
                          uint64_t needed, uint64_t free) {
    switch (cause) {
    case MoveCause::taken:
        return target + " already holds " + name + (othersEntry ? " of another user." : ", which is not replaced.");
    case MoveCause::noRight: return "You have no right to write into " + target + ".";
    case MoveCause::noRoom:
        return "There is not enough room in " + target + ": it needs " + megabytes(needed) + ", " + megabytes(free) +
               " are free.";
    case MoveCause::notStarted: return "The command that moves it could not be started.";
    case MoveCause::notFlushed:
        return "What was copied to " + target + " could not be made sure to be on its disk, so it was not kept.";
    case MoveCause::none:
    case MoveCause::failed: break;
    }
    return "The command that moves it failed (its messages are on standard error).";
}
