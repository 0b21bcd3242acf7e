// A fresh directory of the test's own, with a unique name, removed with
// everything in it when the object goes. Tests that run at the same time
// (ctest -j) never share a path.
#ifndef DROVEL_TESTS_TEMP_DIR_H
#define DROVEL_TESTS_TEMP_DIR_H

#include <string>

// Where tests make their temporary files: TMPDIR, else /tmp.
std::string tempBase();

class TempDir {
public:
    // Under $TMPDIR, else /tmp; under `under` when it is given.
    explicit TempDir(const std::string& under = "");
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path_;
};

// Writes content to path (created or replaced).
void writeFile(const std::string& path, const std::string& content);

#endif
