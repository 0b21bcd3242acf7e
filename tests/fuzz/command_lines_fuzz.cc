// Every command line of the installer: each path reaches its program as
// exactly one argument, unchanged ("./" in front of a leading "-"), and
// only the move's wildcards stay outside the quotes.
#include <cstdint>
#include <cstdlib>

#include "installer/files/command.h"
#include "tests/sh_oracle.h"

namespace {

std::string operand(const std::string& p) { return p.compare(0, 1, "-") == 0 ? "./" + p : p; }

// The arguments that the line hands its program (the program replaced by
// printf, the output redirection dropped).
std::string argumentsOf(std::string line) {
    size_t program = line.find(' ');
    const std::string redirect = " > /dev/null";
    if (line.size() >= redirect.size() && line.compare(line.size() - redirect.size(), redirect.size(), redirect) == 0)
        line.resize(line.size() - redirect.size());
    return sampledShellArguments(line.substr(program + 1));
}

void check(const std::string& line, const std::vector<std::string>& expected) {
    if (argumentsOf(line) != expectedArguments(expected)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<std::string> p = splitInput(data, size, 2);
    std::string a = p[0], b = p.size() > 1 ? p[1] : "target";
    check(removeCommand(a), {"-rf", operand(a)});
    check(installToolCommand(a), {"-f", operand(a), "-Vbackground:off", "-V", "auto_inst_new:on"});
    // A source below a directory that does not exist: its wildcards match
    // nothing, so the shell passes them on as they stand.
    std::string source = "/nonexistent-drovel-fuzz/" + a;
    check(moveCommand(source, {"/*", "/.[!.]*", "/..?*"}, b),
          {source + "/*", source + "/.[!.]*", source + "/..?*", operand(b)});
    check(moveCommand(source, {"/*"}, b, true), {"-n", source + "/*", operand(b)});
    check(copyPathsCommand({a, b}, b), {"-a", "-n", operand(a), operand(b), operand(b)});
    check(removePathsCommand({a, b}), {"-rf", operand(a), operand(b)});
    return 0;
}
