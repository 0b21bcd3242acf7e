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

// The same reading done in the process, for words in the quoting that the
// installer's command lines use: single-quoted strings, backslash escapes,
// characters the shell takes as they are (letters, digits, -_./:=,+@%^!),
// and the glob characters * ? [ ] where the directory they would search
// does not exist (a pattern that matches nothing stands as it is), words
// apart at blanks. False for any other text: only the shell can tell.
bool plainShellArguments(const std::string& words, std::string* arguments);

// What /bin/sh makes of the words, for the fuzz targets: read in the process
// where plainShellArguments can, and from the shell itself for every text
// it cannot and for one call in sampleEvery, where both readings must agree
// (abort() otherwise), so that the in-process reading stays checked.
std::string sampledShellArguments(const std::string& words, unsigned sampleEvery = 32);

// "<a><b>..." for the given arguments.
std::string expectedArguments(const std::vector<std::string>& arguments);

// The bytes of a fuzz input as texts: split at NUL bytes, at most count.
std::vector<std::string> splitInput(const uint8_t* data, size_t size, size_t count);

#endif
