// Command lines for the shell, composed in one place, and the one way of
// running them. Every path reaches its program as one argument, byte for
// byte, never taken for an option; command lines have no length bound.
#ifndef DROVEL_COMMAND_H
#define DROVEL_COMMAND_H

#include <string>
#include <vector>

#include "shell_quote.h"

struct CommandWord {
    enum class Kind { literal, path } kind;
    std::string text;
    std::string glob;  // for a Path: a wildcard written right after it, unquoted
};

CommandWord literal(const std::string& text);
CommandWord path(const std::string& text, const std::string& glob = "");

// The words joined by single blanks; a path in single quotes ("./" before
// one that begins with "-"), its glob after the quotes.
std::string composeCommand(const std::vector<CommandWord>& words);

// The program's command lines, each composed by composeCommand. RM, MV, CP,
// TAR and INSTALL_TOOL are the programs configured for the platform
// (programs.h: on Debian /bin/rm, /bin/mv, /bin/cp, /usr/bin/tar).
std::string removeCommand(const std::string& dir);  // RM -rf DIR
// MV [-n] SRC/* ... TARGET; with keepExisting (-n) no entry of TARGET is replaced.
std::string moveCommand(const std::string& source, const std::vector<std::string>& wildcards, const std::string& target,
                        bool keepExisting = false);
// CP -a -n PATH... TARGET (replaces nothing).
std::string copyPathsCommand(const std::vector<std::string>& paths, const std::string& target);
// RM -rf PATH...
std::string removePathsCommand(const std::vector<std::string>& paths);
// exec TAR xf - -b 1024 --no-same-owner --no-same-permissions --no-overwrite-dir
// > /dev/null, the stream on standard input (feed.h); withoutDeviceNodes
// (a run as root) puts SETPRIV --bounding-set -mknod before it.
std::string unpackCommand(bool withoutDeviceNodes);
std::string installToolCommand(const std::string& staging);  // INSTALL_TOOL -f STAGING ...

// Runs the line through the shell and waits, the variables that carry
// options (optionVariables, command.cc) removed from the environment
// (drovel(1), "The unpack"). Returns what system() returns: negative
// when the shell cannot be started, 0 when the command succeeded, positive
// when it failed. Of the lines the command writes to standard error, the
// first shownErrorLines follow on drovel's own once it ended, then one line
// that counts the rest; the trace gets them all.
int runCommand(const std::string& line);
const long shownErrorLines = 5;

// As runCommand, but the error lines are kept in *errors (a descriptor, or
// -1 when they could not be kept and went to standard error as they came),
// for writeErrorLines or dropErrorLines (either closes it).
int runCommandKeepingErrors(const std::string& line, int* errors);
void writeErrorLines(int errors);
void dropErrorLines(int errors);

// Runs the line as runCommand does, but with the environment as the process
// was given it, option variables included: for the installation tool, which
// is no command of drovel's own.
int runWithGivenEnvironment(const std::string& line);

// Test seam: the function that runCommand hands the line to (system()
// unless replaced; null restores it).
void setCommandRunner(int (*runner)(const char* line));

#endif
