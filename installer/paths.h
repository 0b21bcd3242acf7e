// The two absolute paths the run works with after the staging search.
#ifndef DROVEL_PATHS_H
#define DROVEL_PATHS_H

#include <string>

// Where distributions are kept, and the staging search's first place.
inline constexpr const char* distSource = "/usr/dist";

struct InstallPaths {
    std::string archive;  // as given, made absolute against the start directory (links not resolved)
    std::string staging;  // in the place as the trust rule resolved it
};

// p made absolute against dir, leading "./" dropped; p where dir is "".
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
