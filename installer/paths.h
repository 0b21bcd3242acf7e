// The two paths that the run after the staging search works with, both
// absolute: the archive as given, made absolute against the start
// directory (its links not resolved: it is the user's name for it), and the
// staging directory inside the place that the trust rule checked, resolved.
// Commands, dialogs and the trace all get these forms, so that no step
// names other files than another once the process has left the directory
// it started in.
#ifndef DROVEL_PATHS_H
#define DROVEL_PATHS_H

#include <string>

// Where distributions are kept for later installations, and the first
// place the staging search tries.
inline constexpr const char* distSource = "/usr/dist";

struct InstallPaths {
    std::string archive;
    std::string staging;
};

// p made absolute against the directory dir (absolute itself), without
// leading "./" components; p itself when it is absolute or dir is unknown
// ("").
inline std::string absoluteAgainst(const std::string& dir, const std::string& p) {
    if (dir.empty() || p.empty() || p[0] == '/') return p;
    size_t at = 0;
    while (p.compare(at, 2, "./") == 0) {
        at += 2;
        while (at < p.size() && p[at] == '/') at++;
    }
    std::string rest = p.substr(at);
    if (rest.empty() || rest == ".") return dir;
    return (dir == "/" ? "" : dir) + "/" + rest;
}

#endif
