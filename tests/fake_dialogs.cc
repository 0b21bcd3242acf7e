#include "tests/fake_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

Answer pick(int index) { return {index, false, "", nullptr}; }
Answer accept(const std::string& path) { return {1, true, path, nullptr}; }
Answer cancel() { return {0, false, "", nullptr}; }

Answer FakeDialogs::next(const std::string& what) {
    if (answers_.empty()) {
        ADD_FAILURE() << "no answer left for " << what;
        if (shown.size() > 100) abort();
        return pick(-1);
    }
    Answer a = answers_.front();
    answers_.pop_front();
    if (a.before) a.before();
    return a;
}

int FakeDialogs::ask(const std::string& message, const std::vector<std::string>& labels, int defaultLabel) {
    Answer a = next(message);
    shown.push_back({"ask", labels, message, defaultLabel, a.index});
    return a.index;
}

bool FakeDialogs::choosePath(const std::string& initialPath, std::string* chosen) {
    Answer a = next("the chooser at " + initialPath);
    shown.push_back({"choose", {}, initialPath, -1, a.accept ? 1 : 0});
    if (a.accept) *chosen = a.path;
    return a.accept;
}

void FakeDialogs::noteUp(const std::string& message) { shown.push_back({"noteUp", {}, message, -1, 0}); }
void FakeDialogs::noteDown() { shown.push_back({"noteDown", {}, "", -1, 0}); }

std::vector<std::string> FakeDialogs::messages() const {
    std::vector<std::string> m;
    for (const Shown& s : shown)
        if (s.kind == "ask") m.push_back(s.text);
    return m;
}
