#include "scripted.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
FILE* reportFile = nullptr;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

void report(const std::string& line) {
    fprintf(reportFile, "%s\n", line.c_str());
    fflush(reportFile);
}

ScriptedRun runScripted(const std::string& answers, const std::function<void()>& body) {
    char dir[] = "/tmp/drovel-scripted-XXXXXX";
    if (!mkdtemp(dir)) abort();
    std::string base = dir;
    std::ofstream(base + "/script") << answers;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TEV_SCRIPT", (base + "/script").c_str(), 1);
        setenv("TEV_TRANSCRIPT", (base + "/transcript").c_str(), 1);
        reportFile = fopen((base + "/report").c_str(), "w");
        body();
        fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ScriptedRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = readFile(base + "/report");
    std::istringstream lines(readFile(base + "/transcript"));
    for (std::string line; std::getline(lines, line);) run.transcript.push_back(line);
    std::string cleanup = "rm -rf '" + base + "'";
    if (system(cleanup.c_str()) != 0) perror("cleanup");
    return run;
}
