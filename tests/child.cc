#include "tests/child.h"
#include "tests/temp_dir.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
FILE* reportFile = nullptr;
}

void report(const std::string& line) {
    fprintf(reportFile, "%s\n", line.c_str());
    fflush(reportFile);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool limitAddressSpace(size_t room) {
    std::istringstream status(readFile("/proc/self/status"));
    std::string line;
    while (std::getline(status, line)) {
        unsigned long long kib = 0;
        if (sscanf(line.c_str(), "VmSize: %llu kB", &kib) != 1) continue;
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = kib * 1024 + room;
        return setrlimit(RLIMIT_AS, &limit) == 0;
    }
    return false;
}

ChildRun runInChild(const std::function<void()>& body) {
    std::string reportName = tempBase() + "/drovel-child-XXXXXX";
    char* reportPath = &reportName[0];
    int fd = mkstemp(reportPath);
    if (fd < 0) abort();
    close(fd);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        reportFile = fopen(reportPath, "w");
        body();
        fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = readFile(reportPath);
    unlink(reportPath);
    return run;
}
