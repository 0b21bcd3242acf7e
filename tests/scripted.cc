#include "tests/scripted.h"
#include "tests/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

ScriptedRun runScripted(const std::string& answers, const std::function<void()>& body) {
    std::string base = tempBase() + "/drovel-scripted-XXXXXX";
    if (!mkdtemp(&base[0])) abort();
    std::ofstream(base + "/script") << answers;
    ChildRun child = runInChild([&] {
        setenv("TEV_SCRIPT", (base + "/script").c_str(), 1);
        setenv("TEV_TRANSCRIPT", (base + "/transcript").c_str(), 1);
        body();
    });
    ScriptedRun run;
    run.status = child.status;
    run.output = child.output;
    std::istringstream lines(readFile(base + "/transcript"));
    for (std::string line; std::getline(lines, line);) run.transcript.push_back(line);
    std::string cleanup = "rm -rf '" + base + "'";
    if (system(cleanup.c_str()) != 0) abort();
    return run;
}
