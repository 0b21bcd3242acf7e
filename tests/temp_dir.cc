#include "tests/temp_dir.h"

#include <cstdlib>
#include <fstream>

#include "shellquote/shell_quote.h"

std::string tempBase() {
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

TempDir::TempDir(const std::string& under) {
    std::string base = !under.empty() ? under : tempBase();
    path_ = base + "/drovel-test-XXXXXX";
    if (!mkdtemp(&path_[0])) abort();
}

TempDir::~TempDir() {
    // A test may have left parts without write or search right.
    std::string line = "chmod -R u+rwx " + shellQuote(path_) + " 2>/dev/null; rm -rf " + shellQuote(path_);
    if (system(line.c_str()) != 0) abort();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}
