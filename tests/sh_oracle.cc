#include "tests/sh_oracle.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

std::string shellArguments(const std::string& words) {
    std::string script = "printf '<%s>' " + words;
    int out[2];
    if (pipe(out) != 0) abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), &script[0], nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ) != 0) abort();
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string result;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) result.append(buf, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result +=
            "(sh status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
    return result;
}

namespace {

bool takenAsItIs(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string("-_./:=,+@%^!").find(c) != std::string::npos;
}

// Whether a pattern with a glob character after word (its text so far)
// certainly matches nothing: the directory it would search does not exist.
bool matchesNothing(const std::string& word) {
    size_t slash = word.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : word.substr(0, slash);
    struct stat st;
    return stat(directory.c_str(), &st) != 0;
}

}  // namespace

bool plainShellArguments(const std::string& words, std::string* arguments) {
    std::string out, word;
    bool inWord = false, any = false;
    for (size_t i = 0; i < words.size(); i++) {
        char c = words[i];
        if (c == ' ') {
            if (inWord) out += "<" + word + ">";
            any = any || inWord;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            size_t end = words.find('\'', i + 1);
            if (end == std::string::npos) return false;
            word += words.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '\\') {
            if (i + 1 >= words.size() || words[i + 1] == '\n') return false;
            word += words[++i];
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            if (!matchesNothing(word)) return false;
            word += c;
        } else if (takenAsItIs(c)) {
            word += c;
        } else {
            return false;
        }
    }
    if (inWord) out += "<" + word + ">";
    any = any || inWord;
    *arguments = any ? out : "<>";  // printf with no argument prints its format once
    return true;
}

std::string sampledShellArguments(const std::string& words, unsigned sampleEvery) {
    static unsigned calls = 0;
    std::string plain;
    bool read = plainShellArguments(words, &plain);
    if (read && ++calls % sampleEvery != 0) return plain;
    std::string shell = shellArguments(words);
    if (read && plain != shell) abort();
    return shell;
}

std::string expectedArguments(const std::vector<std::string>& arguments) {
    std::string s;
    for (const std::string& a : arguments) s += "<" + a + ">";
    return s;
}

std::vector<std::string> splitInput(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0 && parts.size() < count)
            parts.emplace_back();
        else if (data[i] != 0)
            parts.back() += static_cast<char>(data[i]);
    }
    return parts;
}
