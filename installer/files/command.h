// Command lines for the shell, and the one way of running them: every path
// reaches its program as one argument, byte for byte, never an option.
#ifndef DROVEL_COMMAND_H
#define DROVEL_COMMAND_H

#include <string>
#include <vector>

#include "shellquote/shell_quote.h"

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

// The command lines; RM, MV, CP, TAR, INSTALL_TOOL: the configured programs.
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

// Runs the line through the shell without the variables that carry options
// and returns system()'s result; its first shownErrorLines error lines, then
// a count of the rest, follow on standard error.
int runCommand(const std::string& line);
const long shownErrorLines = 5;

// As runCommand, the error lines kept in *errors (-1: they went out as they
// came) for writeErrorLines or dropErrorLines, which close it.
int runCommandKeepingErrors(const std::string& line, int* errors);
void writeErrorLines(int errors);
void dropErrorLines(int errors);

// As runCommand, with the environment as given: for the installation tool.
int runWithGivenEnvironment(const std::string& line);

// Test seam: what runCommand hands the line to (null: system()).
void setCommandRunner(int (*runner)(const char* line));

#endif
