// The texts that the user reads hold every path whole, however long.
#include <cstdint>
#include <cstdlib>

#include "installer/messages.h"
#include "tests/sh_oracle.h"

namespace {
void holds(const std::string& text, const std::string& part, size_t times = 1) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) found++;
    if (found < times) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> p = splitInput(data, size, 2);
    const std::string& a = p[0];
    const std::string b = p.size() > 1 ? p[1] : "/usr/dist";
    for (CandidateFailure f : {CandidateFailure::missing, CandidateFailure::noRoom, CandidateFailure::notWritable})
        holds(candidateFailureText(f, a), a);
    holds(commandNotStartedText(a, -1), "'" + a + "': error -1");
    holds(unpackFailedText(a, true), "Unable to unpack " + a + ". ");
    holds(unpackFailedText(a, false), "Unable to unpack " + a + ". ");
    holds(endsEarlyText(a), "\n\n" + a + " ends early");
    holds(notWrittenText(a, true), "Unable to unpack " + a + ": ");
    holds(moveCauseText(MoveCause::taken, a, b, true, 0, 0), a + " already holds " + b + " ");
    holds(namedKeepQuestion(a), "The " + a + " directory", a.empty() ? 1 : 2);
    holds(savedText(a), a);
    holds(keptText(a, true), "\"" + a + "\" directory");
    holds(keptText(a, false), "\"" + a + "\".");
    holds(notAllMovedText(a, b, true), "into " + a + ".\n");
    holds(notAllMovedText(a, b, false), "still in " + b + ".");
    return 0;
}
