// Runs a piece of framework-using code in a child process under the
// scripted back end, so that each test gets a fresh back end, its own
// answers and its own transcript.
#ifndef DROVEL_TESTS_SCRIPTED_H
#define DROVEL_TESTS_SCRIPTED_H

#include <functional>
#include <string>
#include <vector>

struct ScriptedRun {
    int status = -1;                     // exit status of the child
    std::vector<std::string> transcript; // one JSON line per event
    std::string output;                  // what the body wrote with report()
};

// Writes a line that the parent finds in ScriptedRun::output.
void report(const std::string& line);

// Forks; the child sets TEV_SCRIPT to a file holding answers and
// TEV_TRANSCRIPT, runs body and exits 0 (unless body exits itself).
ScriptedRun runScripted(const std::string& answers, const std::function<void()>& body);

#endif
