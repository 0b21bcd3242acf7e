// The two paths that the run after the staging search works with, each as
// the user gave or saw it and in absolute form.
//
// Every path reaches a command in absolute form (a relative archive or
// staging path would name other files once the process has left the
// directory it started in); the dialogs show the paths as the user gave or
// saw them: the archive as given, the staging path as formed.
#ifndef DROVEL_PATHS_H
#define DROVEL_PATHS_H

#include <string>

struct InstallPaths {
    const char* archive;  // as given on the command line
    std::string absoluteArchive;
    const char* staging;  // as formed by the staging search
    std::string absoluteStaging;
};

#endif
