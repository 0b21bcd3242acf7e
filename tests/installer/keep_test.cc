// Keep or discard with the dialogs answered by a fake, against the real
// file system and the real commands, where /usr/dist is not writable (the
// keep question names the staging directory and the naming loop follows).
#include "installer/keep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/child.h"
#include "tests/fake_dialogs.h"
#include "installer/install_tool.h"
#include "installer/messages.h"
#include "tests/temp_dir.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string kept(const std::string& path) { return keptText(path, installToolPresent()); }

const std::vector<std::string> keepLabels = {saveLabel, removeLabel};
const std::vector<std::string> retryLabel = {tryAgainLabel};
const std::vector<std::string> confirmLabels = {letMeTryAgainLabel, sureLabel};

struct Case {
    const char* name;
    std::vector<Answer> answers;  // after "Save" or "Remove" at the keep question
    bool goOn;                    // kept under a chosen name
    int status;
    std::string keptAt;              // "" when the distribution is gone; else relative to the work directory
    std::vector<std::string> after;  // the messages after the keep question
    bool onlyCopy = false;           // the download emptied, the installation failed
};

}  // namespace

TEST(KeepOrDiscard, NamingLoop) {
    if (access("/usr/dist", W_OK) == 0) GTEST_SKIP() << "/usr/dist is writable here: the keep question would differ";
    TempDir dir;
    const std::string staging = dir / "distABCDEF", plain = dir / "plain", full = dir / "full";
    const std::string keptQ = namedKeepQuestion(staging), onlyCopy = onlyCopyText(dir / "a.tar", staging);
    const std::string fullTaken =
        nothingMovedText(full) + "\n\n" + moveCauseText(MoveCause::taken, full, "README", false, 0, 0);
    const Case cases[] = {
        {"Remove", {pick(1)}, false, 0, "", {}},
        {"closed without a button, then Remove", {pick(-1), pick(-1), pick(1)}, false, 0, "", {keptQ, keptQ}},
        {"closed without a button, then Save",
         {pick(-1), pick(0), accept(staging), pick(0)},
         true,
         0,
         "distABCDEF",
         {keptQ, kept(staging)}},
        {"the staging directory itself", {pick(0), accept(staging), pick(0)}, true, 0, "distABCDEF", {kept(staging)}},
        {"an empty selection names nothing",
         {pick(0), accept(""), pick(0), accept(staging), pick(0)},
         true,
         0,
         "distABCDEF",
         {cannotMakeDirectory, kept(staging)}},
        {"a name that only begins like the staging directory's",
         {pick(0), accept(dir / "distABCDEF-old"), pick(0)},
         true,
         0,
         "distABCDEF-old",
         {kept(dir / "distABCDEF-old")}},
        {"a new name", {pick(0), accept(dir / "kept dist"), pick(0)}, true, 0, "kept dist", {kept(dir / "kept dist")}},
        {"a folder that holds the same names: nothing moved, the chooser again",
         {pick(0), accept(full), pick(0), accept(staging), pick(0)},
         true,
         0,
         "distABCDEF",
         {fullTaken, kept(staging)}},
        {"the only copy: Keep it brings the question back, Remove asks again",
         {pick(1), pick(0), pick(1), pick(1)},
         false,
         0,
         "",
         {onlyCopy, keptQ, onlyCopy},
         true},
        {"the only copy: closed without a button keeps it",
         {pick(1), pick(-1), pick(0), accept(staging), pick(0)},
         true,
         0,
         "distABCDEF",
         {onlyCopy, keptQ, kept(staging)},
         true},
        {"the only copy: Yes, I'm sure asks once more",
         {pick(0), cancel(), pick(1), pick(1)},
         false,
         0,
         "",
         {reallyDiscard, onlyCopy},
         true},
        {"the only copy: Yes, I'm sure, then Keep it brings the keep question back",
         {pick(0), cancel(), pick(1), pick(0), pick(0), accept(staging), pick(0)},
         true,
         0,
         "distABCDEF",
         {reallyDiscard, onlyCopy, keptQ, kept(staging)},
         true},
        {"retries, then Yes, I'm sure",
         {pick(0), accept(plain), pick(0), accept(dir / "missing/sub"), pick(0), cancel(), pick(0), cancel(), pick(-1),
          cancel(), pick(1)},
         false,
         0,
         "",
         {alreadySomething, cannotMakeDirectory, reallyDiscard, reallyDiscard, reallyDiscard}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mkdir(staging.c_str(), 0755);
        writeFile(staging + "/README", "read me");
        writeFile(plain, "plain");
        mkdir(full.c_str(), 0755);
        writeFile(full + "/README", "its own");
        std::vector<Answer> answers = c.answers;
        FakeDialogs dialogs(answers);
        InstallPaths paths = {dir / "a.tar", staging};
        Outcome outcome = keepOrDiscard(dialogs, paths, c.onlyCopy);
        EXPECT_EQ(outcome.goOn, c.goOn);
        if (!outcome.goOn) {
            EXPECT_EQ(outcome.status, c.status);
        }
        EXPECT_FALSE(dialogs.answersLeft());
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown[0].labels, keepLabels);
        EXPECT_EQ(dialogs.shown[0].text, keptQ);
        EXPECT_EQ(dialogs.shown[0].defaultLabel, 0) << "Save carries the default mark";
        std::vector<std::string> after = dialogs.messages();
        after.erase(after.begin());
        EXPECT_EQ(after, c.after);
        for (const Shown& s : dialogs.shown) {
            if (s.kind == "choose") {
                EXPECT_EQ(s.text, staging) << "every chooser starts from the staging path";
            }
            if (s.text == alreadySomething || s.text == cannotMakeDirectory || s.text == fullTaken) {
                EXPECT_EQ(s.labels, retryLabel);
            }
            if (s.text == reallyDiscard) {
                EXPECT_EQ(s.labels, confirmLabels);
            }
            if (s.text == onlyCopy) {
                EXPECT_EQ(s.labels, std::vector<std::string>({keepItLabel, removeLabel}));
            }
        }
        if (c.keptAt.empty()) {
            EXPECT_FALSE(exists(staging));
        } else {
            EXPECT_TRUE(exists(dir / c.keptAt + "/README"));
            if (c.keptAt != "distABCDEF") {
                EXPECT_FALSE(exists(staging));
            }
        }
        EXPECT_TRUE(exists(plain)) << "a plain file chosen is left alone";
        EXPECT_EQ(readFile(full + "/README"), "its own") << "nothing of a chosen folder is replaced";
        std::string clean = "rm -rf '" + staging + "' '" + dir / "kept dist" + "' '" + dir / "distABCDEF-old" + "'";
        ASSERT_EQ(system(clean.c_str()), 0);
    }
}
