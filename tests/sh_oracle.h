// The tests' one oracle for shell quoting: what /bin/sh makes of a list of
// words. Used by the unit tests and the fuzz targets alike.
#ifndef DROVEL_TESTS_SH_ORACLE_H
#define DROVEL_TESTS_SH_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Runs `printf '<%s>' WORDS` through /bin/sh and returns its output, so that
// each argument the shell passed shows as <bytes>. When the shell does not
// end with status 0 (a syntax error, a command it ran that failed), returns
// "(sh status N)" after the output instead, so that no broken line passes.
std::string shellArguments(const std::string& words);

// "<a><b>..." for the given arguments.
std::string expectedArguments(const std::vector<std::string>& arguments);

// The bytes of a fuzz input as texts: split at NUL bytes, at most count.
std::vector<std::string> splitInput(const uint8_t* data, size_t size, size_t count);

#endif
