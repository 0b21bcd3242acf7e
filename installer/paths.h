// The two absolute paths the run works with after the staging search.
#ifndef DROVEL_PATHS_H
#define DROVEL_PATHS_H

#include <string>

// Where distributions are kept for later installations, and the first
// place the staging search tries.
inline constexpr const char* distSource = "/usr/dist";

struct InstallPaths {
    std::string archive;  // as given, made absolute against the start directory (links not resolved)
    std::string staging;  // in the place as the trust rule resolved it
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
