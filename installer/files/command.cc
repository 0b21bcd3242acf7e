#include "installer/files/command.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "installer/base/debug.h"
#include "programs.h"

namespace {
int (*commandRunner)(const char*) = system;

const char* const optionVariables[] = {
    "TAR_OPTIONS", "TAPE",     "POSIXLY_CORRECT", "VERSION_CONTROL", "SIMPLE_BACKUP_SUFFIX", "GZIP",
    "BZIP",        "BZIP2",    "XZ_OPT",          "XZ_DEFAULTS",     "ZSTD_CLEVEL",          "ZSTD_NBTHREADS",
    "ENV",         "BASH_ENV", "CDPATH",
};
}  // namespace

CommandWord literal(const std::string& text) { return {CommandWord::Kind::literal, text, ""}; }

CommandWord path(const std::string& text, const std::string& glob) { return {CommandWord::Kind::path, text, glob}; }

std::string composeCommand(const std::vector<CommandWord>& words) {
    std::string line;
    for (const CommandWord& word : words) {
        if (!line.empty()) line += ' ';
        if (word.kind == CommandWord::Kind::literal) {
            line += word.text;
            continue;
        }
        line += shellQuote(word.text.compare(0, 1, "-") == 0 ? "./" + word.text : word.text);
        line += word.glob;
    }
    return line;
}

std::string removeCommand(const std::string& dir) {
    return composeCommand({literal(rmProgram), literal("-rf"), path(dir)});
}

namespace {
std::vector<CommandWord> withSources(std::vector<CommandWord> words, const std::string& source,
                                     const std::vector<std::string>& wildcards) {
    for (const std::string& w : wildcards) words.push_back(path(source, w));
    return words;
}

std::vector<CommandWord> withPaths(std::vector<CommandWord> words, const std::vector<std::string>& paths) {
    for (const std::string& p : paths) words.push_back(path(p));
    return words;
}

std::string to(std::vector<CommandWord> words, const std::string& target) {
    words.push_back(path(target));
    return composeCommand(words);
}
}  // namespace

std::string moveCommand(const std::string& source, const std::vector<std::string>& wildcards, const std::string& target,
                        bool keepExisting) {
    std::vector<CommandWord> words = {literal(mvProgram)};
    if (keepExisting) words.push_back(literal("-n"));
    return to(withSources(words, source, wildcards), target);
}

std::string copyPathsCommand(const std::vector<std::string>& paths, const std::string& target) {
    return to(withPaths({literal(cpProgram), literal("-a"), literal("-n")}, paths), target);
}

std::string removePathsCommand(const std::vector<std::string>& paths) {
    return composeCommand(withPaths({literal(rmProgram), literal("-rf")}, paths));
}

std::string unpackCommand(bool withoutDeviceNodes) {
    // The safe form of drovel(1)'s "The unpack"; the umask also covers the
    // parents tar makes on its own.
    std::vector<CommandWord> words = {literal("umask go-w; exec")};
    if (withoutDeviceNodes) {
        for (const char* w : {setprivProgram, "--bounding-set", "-mknod"}) words.push_back(literal(w));
    }
    for (const char* w : {tarProgram, "xf", "-", "-b", "1024", "--no-same-owner", "--no-same-permissions",
                          "--no-overwrite-dir", "> /dev/null"})
        words.push_back(literal(w));
    return composeCommand(words);
}

std::string installToolCommand(const std::string& staging) {
    return composeCommand({literal(installToolProgram), literal("-f"), path(staging), literal("-Vbackground:off"),
                           literal("-V"), literal("auto_inst_new:on")});
}

namespace {
// The option variables as the process was given them, kept when they are
// first removed, for the installation tool.
std::vector<std::pair<std::string, std::string>> givenVariables;
bool variablesKept = false;

void removeOptionVariables() {
    for (const char* name : optionVariables) {
        const char* value = getenv(name);
        if (value && !variablesKept) givenVariables.emplace_back(name, value);
        unsetenv(name);
    }
    variablesKept = true;
}
}  // namespace

namespace {
// Runs line with its standard error in a file of memory, handed back in
// *errors (-1 when none could be made: the error lines then go straight to
// standard error).
int runCollecting(const std::string& line, int* errors) {
    removeOptionVariables();
    *errors = memfd_create("drovel-errors", MFD_CLOEXEC);
    int saved = *errors >= 0 ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
    if (saved < 0 || dup2(*errors, 2) < 0) {
        if (saved >= 0) close(saved);
        if (*errors >= 0) close(*errors);
        *errors = -1;
        return commandRunner(line.c_str());
    }
    int result = commandRunner(line.c_str());
    dup2(saved, 2);
    close(saved);
    return result;
}
}  // namespace

int runCommand(const std::string& line) {
    int errors;
    int result = runCollecting(line, &errors);
    writeErrorLines(errors);
    return result;
}

int runCommandKeepingErrors(const std::string& line, int* errors) { return runCollecting(line, errors); }

void writeErrorLines(int errors) {
    if (errors < 0) return;
    FILE* in = fdopen(errors, "r");
    if (!in) {
        close(errors);
        return;
    }
    rewind(in);
    char* text = nullptr;
    size_t size = 0;
    long lines = 0;
    ssize_t n;
    while ((n = getline(&text, &size, in)) > 0) {
        if (text[n - 1] == '\n') text[--n] = '\0';
        if (++lines <= shownErrorLines) fprintf(stderr, "%s\n", text);
        if (Debug) trace(text);
    }
    if (lines > shownErrorLines) fprintf(stderr, "drovel: %ld more lines like these\n", lines - shownErrorLines);
    free(text);
    fclose(in);
}

void dropErrorLines(int errors) {
    if (errors >= 0) close(errors);
}

int runWithGivenEnvironment(const std::string& line) {
    removeOptionVariables();
    for (const auto& v : givenVariables) setenv(v.first.c_str(), v.second.c_str(), 1);
    int result = commandRunner(line.c_str());
    removeOptionVariables();
    return result;
}

void setCommandRunner(int (*runner)(const char*)) { commandRunner = runner ? runner : system; }
