// The options a first argument may be (drovel(1), OPTIONS).
#ifndef DROVEL_OPTIONS_H
#define DROVEL_OPTIONS_H

// When first is an option, answers it on standard output, sets *status and
// returns true; else false, nothing written.
bool answerOption(const char* first, const char* invocation, int* status);

#endif
