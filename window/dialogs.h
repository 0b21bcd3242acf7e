// What the installer says to the user and asks, in plain C++ types: the
// window layer's interface to the installer above it. window/ carries it
// out with DrovelWin and the framework (dialogs.cc), the tests with a fake;
// no toolkit type appears here.
#ifndef DROVEL_DIALOGS_H
#define DROVEL_DIALOGS_H

#include <memory>
#include <string>
#include <vector>

#include "installer/base/note_progress.h"

// The catalogs of the installer's texts: the dialogs show each label and
// each message that is a text of the system's own in the user's language.
inline constexpr const char* textDomain = "drovel";

// Marks a text for the catalogs (xgettext's keyword) without translating
// it: the dialogs translate such constants where they show them.
constexpr const char* forCatalog(const char* text) { return text; }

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
    // The progress reporter of the note that is up, owned by the dialogs and
    // valid while the note is up; null when there is none (no note, or
    // dialogs that show no progress).
    virtual NoteProgress* noteProgress() { return nullptr; }

    // A notice: the message with one button; its answer does not matter.
    void notice(const std::string& message, const std::string& label) { ask(message, {label}); }
};

// How the entry gets its dialogs: a function that opens the installer's
// window (argc and argv go to the toolkit). main hands openDialogs to
// drovelMain; the tests hand their own.
using DialogOpener = std::unique_ptr<Dialogs> (*)(int* argc, char** argv);

// Opens the installer's window (the framework's application object of the
// class "floxen" and the one window "drovel", titled "Floxen"). A display
// that cannot be opened ends the process (status 1, one line on standard
// error: the framework's own way out, as it cannot go on without one).
// Destroying the result destroys the window, then the application object.
std::unique_ptr<Dialogs> openDialogs(int* argc, char** argv);

#endif
