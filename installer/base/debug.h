// The trace switch and the trace lines written while it is set.
#ifndef DROVEL_DEBUG_H
#define DROVEL_DEBUG_H

#include <string>

// 0 at start; set to 1 once at start-up when DROVEL_DEBUG is in the
// environment, and never reset.
extern int Debug;

// While Debug is set: writes line, a newline, and flushes standard output.
void trace(const std::string& line);

#endif
