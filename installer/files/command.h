// Command lines for the shell, composed in one place, and the one way of
// running them.
//
// Every path reaches its program as exactly one argument, byte for byte:
// it is put in single quotes (a single quote inside becomes '\''), and a
// path that begins with "-" is written as "./-..." so that no program takes
// it for an option. Only a wildcard that follows a path stays outside the
// quotes. Command lines have no length bound.
//
// drovel's own commands get no option-carrying variables from the
// environment: runCommand removes them from the process's environment first (the
// programs' own: TAR_OPTIONS, TAPE, POSIXLY_CORRECT, VERSION_CONTROL,
// SIMPLE_BACKUP_SUFFIX; those of the compressors that tar starts: GZIP,
// BZIP, BZIP2, XZ_OPT, XZ_DEFAULTS, ZSTD_CLEVEL, ZSTD_NBTHREADS; the
// shell's start-up files: ENV, BASH_ENV; CDPATH). TAR_OPTIONS=-O, say,
// would turn the unpack into a dump that succeeds.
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

// Returns the words joined by single blanks, each path quoted.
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
// > /dev/null (the plain tar stream comes on standard input: feed.h; tar
// reads it in records of 512 KiB, half the pipe, rather than 10 KiB: far
// fewer reads, each waking the feeder); withoutDeviceNodes (for a run as
// root) puts SETPRIV --bounding-set -mknod before it.
std::string unpackCommand(bool withoutDeviceNodes);
std::string installToolCommand(const std::string& staging);  // INSTALL_TOOL -f STAGING ...

// Runs the line through the shell and waits, with the variables above
// removed from the environment. Returns what system() returns: negative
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
