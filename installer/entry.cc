#include "entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug.h"
#include "drovel_win.h"
#include "handoff.h"
#include "messages.h"
#include "staging.h"

namespace {

// p made absolute against cwd, without the leading "./" components.
std::string absolute(const std::string& cwd, const char* p) {
    if (p[0] == '/') return p;
    while (p[0] == '.' && p[1] == '/') p += 2;
    return cwd + "/" + p;
}

std::string currentDirectory() {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) {
        perror("drovel: getcwd");
        exit(1);
    }
    std::string result = cwd;
    free(cwd);
    return result;
}

}  // namespace

int drovelMain(int argc, char** argv) {
    if (getenv("DROVEL_DEBUG")) Debug = 1;
    if (Debug) {
        std::string line;
        for (int i = 0; i < argc && argv[i]; i++) line += std::string(argv[i]) + " ";
        trace(line);
    }
    if (argc < 2) {
        fprintf(stderr, "Usage: %s tar_file\n", argc > 0 && argv[0] ? argv[0] : "drovel");
        exit(1);
    }
    const char* archive = argv[1];
    const std::string cwd = currentDirectory();

    char className[] = "floxen";
    TevApp app(className, &argc, argv, nullptr, 0);
    DrovelWin window("drovel");
    window.setTitle("Floxen");
    window.popupMsg(busyMessage);
    theApplication->flushPendingEvents();

    char* staging = findStagingDir(window, archive);
    InstallPaths paths = {archive, absolute(cwd, archive), staging, absolute(cwd, staging)};
    return installDistribution(window, paths);
}
