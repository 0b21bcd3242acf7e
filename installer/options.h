// The options a first argument may be, answered before anything else runs.
//
// Only the first argument is looked at, and only the exact texts "--help"
// and "--version" are options: every other first argument is the archive
// path, so a file of such a name is reached as "./--help". An answer that
// cannot be written to standard output (a closed or full output) is said
// on standard error and gives status 1.
#ifndef DROVEL_OPTIONS_H
#define DROVEL_OPTIONS_H

// When first is an option, writes its answer to standard output (--help:
// the usage line of invocation and a line for each option; --version:
// "drovel" and the version), sets *status to the run's exit status and
// returns true. Otherwise returns false and writes nothing.
bool answerOption(const char* first, const char* invocation, int* status);

#endif
