// Runs framework-using code in a child process under the scripted back end,
// so that each test gets a fresh back end, its own answers and transcript.
#ifndef DROVEL_TESTS_SCRIPTED_H
#define DROVEL_TESTS_SCRIPTED_H

#include <functional>
#include <string>
#include <vector>

#include "tests/child.h"

struct ScriptedRun {
    int status = -1;                      // exit status of the child
    std::vector<std::string> transcript;  // one JSON line per event
    std::string output;                   // what the body wrote with report()
};

// The child sets TEV_SCRIPT to a file holding answers and TEV_TRANSCRIPT,
// then runs body.
ScriptedRun runScripted(const std::string& answers, const std::function<void()>& body);

#endif
