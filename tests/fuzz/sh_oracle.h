// What /bin/sh makes of a list of words: runs `printf '<%s>' WORDS` and
// returns its output, so that each argument the shell passed shows as
// <bytes>.
#ifndef DROVEL_FUZZ_SH_ORACLE_H
#define DROVEL_FUZZ_SH_ORACLE_H

#include <string>
#include <vector>

std::string shellArguments(const std::string& words);

// "<a><b>..." for the given arguments.
std::string expectedArguments(const std::vector<std::string>& arguments);

// The bytes of a fuzz input as texts: split at NUL bytes, at most count.
std::vector<std::string> splitInput(const uint8_t* data, size_t size, size_t count);

#endif
