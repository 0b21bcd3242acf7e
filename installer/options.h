// The options a first argument may be (drovel(1), OPTIONS).
#ifndef DROVEL_OPTIONS_H
#define DROVEL_OPTIONS_H

// When first is an option, writes its answer to standard output (--help:
// the usage line of invocation and a line for each option; --version:
// "drovel" and the version), sets *status to the run's exit status and
// returns true. Otherwise returns false and writes nothing.
bool answerOption(const char* first, const char* invocation, int* status);

#endif
