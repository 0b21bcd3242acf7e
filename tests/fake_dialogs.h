// Dialogs answered from a list, for tests of the installer's steps without
// a window: every dialog is recorded with the answer it got.
#ifndef DROVEL_TESTS_FAKE_DIALOGS_H
#define DROVEL_TESTS_FAKE_DIALOGS_H

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "window/dialogs.h"

struct Shown {
    std::string kind;                 // "ask", "choose", "noteUp", "noteDown"
    std::vector<std::string> labels;  // of an ask
    std::string text;                 // the message, or the chooser's initial path
    int defaultLabel = -1;
    int answer = 0;  // an ask's index; for a chooser 1 accepted, 0 not
};

// An answer: for ask the index to return; for choosePath a path to accept,
// or cancel. before runs first, when set (to change the world meanwhile).
struct Answer {
    int index = -1;
    bool accept = false;
    std::string path;
    std::function<void()> before;
};
Answer pick(int index);
Answer accept(const std::string& path);
Answer cancel();

class FakeDialogs : public Dialogs {
public:
    explicit FakeDialogs(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {}
    int ask(const std::string& message, const std::vector<std::string>& labels, int defaultLabel) override;
    bool choosePath(const std::string& initialPath, std::string* chosen) override;
    void noteUp(const std::string& message) override;
    void noteDown() override;

    std::vector<Shown> shown;
    // The messages of the asks, in order.
    std::vector<std::string> messages() const;
    bool answersLeft() const { return !answers_.empty(); }

private:
    // The next answer; a test that runs out of them fails, and aborts after
    // a bound so that a loop that never ends cannot hang the test run.
    Answer next(const std::string& what);
    std::deque<Answer> answers_;
};

#endif
