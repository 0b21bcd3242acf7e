// DrovelWin: the installer's one window, owning the dialogs it asks through.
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
    // Keeps a copy of the label: its index, or -1 when three are held. A
    // non-zero defaultMark makes it defaultLabel() (questions ignore it).
    int addQueryButton(const char* label, int defaultMark);
    // Shows message with the labels held and waits: the pressed label's
    // index, -1 for any other answer; with none held, a passive note, 0.
    int popupQuery(const char* message);
    // Posts a passive note; an earlier one stays on screen.
    void popupMsg(const char* message);
    // Takes down the note last posted by popupMsg, if any.
    void popdownMsg();
    // The up note's progress reporter (the note's); null otherwise.
    TevProgress* msgProgress();
    // A modal file chooser at initialPath, preselected: the accepted path
    // (the caller frees it), or null.
    char* popupFileSelection(const char* initialPath);

    int defaultLabel() const { return defaultLabel_; }

private:
    char* buttonLabels[3];
    int32_t numButtonLabels;
    TevBusyDialog* messageDialog;
    int32_t defaultLabel_ = -1;
};

#endif
