// drovel-messages: prints the installer's dialog texts as one JSON object,
// keyed by their names in installer/messages.h, so that the scenario tests
// compare with the program's own texts. Texts composed with a path carry
// "{0}" (and "{1}") in its place, for Python's str.format.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "installer/messages.h"

namespace {

std::string json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

}  // namespace

int main() {
    const std::string a = "{0}", b = "{1}";
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"okLabel", okLabel},
        {"cancelLabel", cancelLabel},
        {"chooseAnotherLabel", chooseAnotherLabel},
        {"saveLabel", saveLabel},
        {"removeLabel", removeLabel},
        {"tryAgainLabel", tryAgainLabel},
        {"letMeTryAgainLabel", letMeTryAgainLabel},
        {"sureLabel", sureLabel},
        {"keepItLabel", keepItLabel},
        {"busyMessage", busyMessage},
        {"savingMessage", savingMessage},
        {"removingMessage", removingMessage},
        {"removingUnpackedMessage", removingUnpackedMessage},
        {"installToolNotStarted", installToolNotStarted},
        {"keepQuestion", keepQuestion},
        {"alreadySomething", alreadySomething},
        {"cannotMakeDirectory", cannotMakeDirectory},
        {"reallyDiscard", reallyDiscard},
        {"candidateMissing", candidateFailureText(CandidateFailure::missing, a)},
        {"candidateNoRoom", candidateFailureText(CandidateFailure::noRoom, a)},
        {"candidateNotWritable", candidateFailureText(CandidateFailure::notWritable, a)},
        {"candidateUntrusted", candidateFailureText(CandidateFailure::untrusted, a)},
        {"unpackFailedText", unpackFailedText(a, true)},
        {"unpackFailedNoTool", unpackFailedText(a, false)},
        {"endsEarlyText", endsEarlyText(a)},
        {"unreadableText", unreadableText(a, b)},
        {"notWrittenText", notWrittenText(a, true)},
        {"tarStoppedText", notWrittenText(a, false)},
        {"fileTooLargeText", systemLimitText(a, SystemLimit::fileSize)},
        {"noProcessesText", systemLimitText(a, SystemLimit::processes)},
        {"noMemoryText", systemLimitText(a, SystemLimit::memory)},
        {"movedTakenByOther", moveCauseText(MoveCause::taken, a, b, true, 0, 0)},
        {"movedTakenByOwn", moveCauseText(MoveCause::taken, a, b, false, 0, 0)},
        {"moveNoRight", moveCauseText(MoveCause::noRight, a, "", false, 0, 0)},
        {"moveFailed", moveCauseText(MoveCause::failed, a, "", false, 0, 0)},
        {"moveNotFlushed", moveCauseText(MoveCause::notFlushed, a, "", false, 0, 0)},
        {"unpackLeftText", unpackLeftText(a)},
        {"emptyDownloadText", emptyDownloadText(a)},
        {"notAnArchiveText", notAnArchiveText(a)},
        {"onlyCopyText", onlyCopyText(a, b)},
        {"nothingMovedText", nothingMovedText(a)},
        {"nothingMovedInto", nothingMovedText(a, b)},
        {"distSourceGroupWritable", distSourceRefusedText("/usr/dist", Untrusted::groupWritable, "")},
        {"distSourceOtherWritable", distSourceRefusedText("/usr/dist", Untrusted::otherWritable, "")},
        {"distSourceOtherOwner", distSourceRefusedText("/usr/dist", Untrusted::otherOwner, "")},
        {"distSourceAncestor", distSourceRefusedText("/usr/dist", Untrusted::ancestor, a)},
        {"distSourceOtherUsersLink", distSourceRefusedText("/usr/dist", Untrusted::otherUsersLink, a)},
        {"namedKeepQuestion", namedKeepQuestion(a)},
        {"savedText", savedText(a)},
        {"keptText", keptText(a, true)},
        {"keptNoTool", keptText(a, false)},
        {"notAllMovedInto", notAllMovedText(a, b, true)},
        {"notAllMovedTo", notAllMovedText(a, b, false)},
        {"stagingGoneText", stagingGoneText(a)},
        {"untrustedDirectory", untrustedDirectory},
        {"notOwnDirectory", notOwnDirectory},
        {"distSourceNotOwn", distSourceNotOwnText("/usr/dist")},
        {"handledElsewhereText", handledElsewhereText(a)},
        {"anotherRunUnpackingText", anotherRunUnpackingText(a)},
        {"notRemovedText", notRemovedText(a)},
        {"copiedButLeftText", copiedButLeftText(a, b)},
    };
    std::string out = "{";
    for (const auto& t : texts) out += (out.size() > 1 ? "," : "") + json(t.first) + ":" + json(t.second);
    puts((out + "}").c_str());
    return 0;
}
