// What the installer says to the user and asks, in plain C++ types. The
// installer's code knows only this interface; window/ carries it out with
// DrovelWin and the framework (window/dialogs.cc), and the tests with a fake.
#ifndef DROVEL_DIALOGS_H
#define DROVEL_DIALOGS_H

#include <memory>
#include <string>
#include <vector>

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows message with one button for each label, first label first;
    // defaultLabel is the index of the label marked as the default (-1 for
    // none). Waits, and returns the index of the pressed label, or -1 when
    // the dialog was closed without a button.
    virtual int ask(const std::string& message, const std::vector<std::string>& labels, int defaultLabel = -1) = 0;

    // A modal file chooser that starts in the directory part of initialPath
    // with initialPath preselected. Returns true and sets *chosen to the
    // accepted path, byte for byte; false when the user did not accept.
    virtual bool choosePath(const std::string& initialPath, std::string* chosen) = 0;

    // Posts the passive busy note and returns once it is on the screen.
    virtual void noteUp(const std::string& message) = 0;
    // Takes the note down and returns once it is off the screen.
    virtual void noteDown() = 0;

    // A notice: the message with one button; its answer does not matter.
    void notice(const std::string& message, const std::string& label) { ask(message, {label}); }
};

// How the entry gets its dialogs: a function that opens the installer's
// window (window/window_dialogs.h has the one the program uses; argc and
// argv go to the toolkit). Handed to drovelMain by main, so that the
// installer depends on no window layer.
using DialogOpener = std::unique_ptr<Dialogs> (*)(int* argc, char** argv);

#endif
