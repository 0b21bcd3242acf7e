#include "command.h"

#include <cstdlib>

namespace {
int (*commandRunner)(const char*) = system;
}

CommandWord literal(const std::string& text) { return {CommandWord::Literal, text, ""}; }

CommandWord path(const std::string& text, const std::string& glob) {
    return {CommandWord::Path, text, glob};
}

std::string composeCommand(const std::vector<CommandWord>& words) {
    std::string line;
    for (const CommandWord& word : words) {
        if (!line.empty()) line += ' ';
        if (word.kind == CommandWord::Literal) {
            line += word.text;
            continue;
        }
        line += shellQuote(word.text.compare(0, 1, "-") == 0 ? "./" + word.text : word.text);
        line += word.glob;
    }
    return line;
}

int runCommand(const std::string& line) { return commandRunner(line.c_str()); }

void setCommandRunner(int (*runner)(const char*)) { commandRunner = runner ? runner : system; }
