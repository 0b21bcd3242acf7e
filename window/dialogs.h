// What the installer says to the user and asks, in plain C++ types: the
// window layer's interface, carried out by dialogs.cc and a tests' fake.
#ifndef DROVEL_DIALOGS_H
#define DROVEL_DIALOGS_H

#include <memory>
#include <string>
#include <vector>

#include "installer/base/note_progress.h"

// The catalogs of the installer's texts, which the dialogs translate.
inline constexpr const char* textDomain = "drovel";

// Marks a text for the catalogs (xgettext) without translating it.
constexpr const char* forCatalog(const char* text) { return text; }

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows message with a button for each label (defaultLabel marked, -1:
    // none) and waits: the pressed label's index, -1 for none.
    virtual int ask(const std::string& message, const std::vector<std::string>& labels, int defaultLabel = -1) = 0;

    // A modal file chooser at initialPath, preselected; true with *chosen
    // the accepted path, byte for byte.
    virtual bool choosePath(const std::string& initialPath, std::string* chosen) = 0;

    // Posts the passive busy note and returns once it is on the screen.
    virtual void noteUp(const std::string& message) = 0;
    // Takes the note down and returns once it is off the screen.
    virtual void noteDown() = 0;
    // The up note's progress reporter, valid while it is up; null: none.
    virtual NoteProgress* noteProgress() { return nullptr; }

    // A notice: the message with one button; its answer does not matter.
    void notice(const std::string& message, const std::string& label) { ask(message, {label}); }
};

// How the entry gets its dialogs (argc and argv go to the toolkit): main
// hands openDialogs, the tests their own.
using DialogOpener = std::unique_ptr<Dialogs> (*)(int* argc, char** argv);

// Opens the installer's window "drovel" of the class "floxen"; a display
// that cannot be opened ends the process (status 1). Destroying the result
// destroys the window, then the application object.
std::unique_ptr<Dialogs> openDialogs(int* argc, char** argv);

#endif
