// Runs a piece of a test in a forked child process, for code whose state is
// process-wide (the framework's back end, the help client's first set-up).
#ifndef DROVEL_TESTS_CHILD_H
#define DROVEL_TESTS_CHILD_H

#include <functional>
#include <string>

struct ChildRun {
    int status = -1;     // exit status, or 128 + signal
    std::string output;  // the lines the body wrote with report()
};

// Writes a line that the parent finds in ChildRun::output.
void report(const std::string& line);

// Forks; the child runs body and exits 0 unless body exits itself.
ChildRun runInChild(const std::function<void()>& body);

// Limits this process's address space (RLIMIT_AS) to what it maps now and
// room bytes more; false when it cannot. For a child: a file larger than
// room then cannot be mapped whole.
bool limitAddressSpace(size_t room);

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

#endif
