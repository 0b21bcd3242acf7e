// DrovelWin: the installer's one window. It has no content of its own; it
// owns the dialogs through which the installer asks and tells: questions
// with one to three answer buttons, a passive note, and a file chooser.
// Every dialog carries the title "Floxen".
//
// How the window uses the framework's dialogs:
// - The default mark of addQueryButton is recorded in defaultLabel (the
//   index of the last label added with a non-zero mark, -1 at first; a
//   refused label does not set it, clearQueryButtons does not reset it).
//   Questions are posted without it: the first button is the default one,
//   so Return always presses the first label.
// - The dialog objects of popupQuery and popupMsg are never released by the
//   window: a passive dialog must stay alive while posted (the framework
//   keeps track of every dialog it shows).
// - The destructor releases the label copies still held.
#ifndef DROVEL_WIN_H
#define DROVEL_WIN_H

#include <cstdint>

#include "platform/tev/tev.h"

// The title of the installer's window and of each of its dialogs.
inline constexpr const char* windowTitle = "Floxen";

class DrovelWin : public TevSimpleWindow {
public:
    explicit DrovelWin(const char* name);
    ~DrovelWin() override;
    const char* className() override;
    Widget setUpInterface(Widget parent) override;

    // Releases every label, last first.
    void clearQueryButtons();
    // Keeps a copy of the label. Returns its index (0, 1 or 2), or -1 when
    // three labels are held already (nothing changes then).
    int addQueryButton(const char* label, int defaultMark);
    // Shows the message with the labels held as buttons and waits. Returns
    // the index of the pressed button's label, -1 for any other answer; with
    // no label held, posts a passive busy dialog and returns 0 at once.
    int popupQuery(const char* message);
    // Posts a passive note and returns at once; it replaces the note handle,
    // leaving an earlier note on screen.
    void popupMsg(const char* message);
    // Takes down the note last posted by popupMsg, if any.
    void popdownMsg();
    // The progress reporter of the note last posted by popupMsg while it is
    // up (owned by the note); null otherwise.
    TevProgress* msgProgress();
    // A modal file chooser starting in the directory part of initialPath with
    // initialPath preselected. Returns a new copy of the accepted path (the
    // caller frees it with free()), or null when the user did not accept.
    char* popupFileSelection(const char* initialPath);

    int defaultLabel() const { return defaultLabel_; }

private:
    char* buttonLabels[3];
    int32_t numButtonLabels;
    TevBusyDialog* messageDialog;
    int32_t defaultLabel_ = -1;
};

#endif
