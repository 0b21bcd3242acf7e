#include "window/drovel_win.h"

#include <libgen.h>
#include <libintl.h>

#include <cstdlib>
#include <cstring>

#include "window/dialogs.h"

namespace {
const char* const chooserPrompt = forCatalog("Save distribution to:");
}  // namespace

DrovelWin::DrovelWin(const char* name)
    : TevSimpleWindow(name, nullptr, 0),
      buttonLabels{nullptr, nullptr, nullptr},
      numButtonLabels(0),
      messageDialog(nullptr) {}

DrovelWin::~DrovelWin() { clearQueryButtons(); }

const char* DrovelWin::className() { return "DrovelWin"; }

Widget DrovelWin::setUpInterface(Widget parent) { return parent; }

void DrovelWin::clearQueryButtons() {
    while (numButtonLabels > 0) {
        numButtonLabels--;
        free(buttonLabels[numButtonLabels]);
        buttonLabels[numButtonLabels] = nullptr;
    }
}

int DrovelWin::addQueryButton(const char* label, int defaultMark) {
    if (numButtonLabels >= 3) return -1;
    numButtonLabels++;
    buttonLabels[numButtonLabels - 1] = strdup(label ? label : "");
    if (defaultMark) defaultLabel_ = numButtonLabels - 1;
    return numButtonLabels - 1;
}

int DrovelWin::popupQuery(const char* message) {
    TevDialogManager* dialog;
    if (numButtonLabels == 0)
        dialog = new TevBusyDialog("busy");
    else if (numButtonLabels == 1)
        dialog = new TevInfoDialog("question");
    else
        dialog = new TevQuestionDialog("question");
    dialog->setTitle(windowTitle);
    dialog->setButtonLabels(buttonLabels[0], buttonLabels[1], buttonLabels[2]);  // null past the count
    if (numButtonLabels == 0) {
        dialog->postPassive(message, 0, 0, 0, 0, 0, 0, 0);
        return 0;
    }
    switch (dialog->postForAnswer(message, -1, -1, -1, 0, 0, 0)) {
    case 1: return 0;
    case 0: return 1;
    case 2: return 2;
    default: return -1;
    }
}

void DrovelWin::popupMsg(const char* message) {
    messageDialog = new TevBusyDialog("busy");
    messageDialog->setTitle(windowTitle);
    messageDialog->postPassive(message, 0, 0, 0, 0, 0, 0, 0);
}

void DrovelWin::popdownMsg() {
    if (messageDialog) messageDialog->unpost();
    messageDialog = nullptr;
}

TevProgress* DrovelWin::msgProgress() { return messageDialog ? messageDialog->progress() : nullptr; }

char* DrovelWin::popupFileSelection(const char* initialPath) {
    const char* initial = initialPath ? initialPath : "";
    TevFileSelectionDialog chooser("file_chooser");
    char* copy = strdup(initial);
    chooser.setTitle(windowTitle);
    chooser.setDirectory(dirname(copy));
    chooser.setSelection(initial);
    free(copy);
    int answer = chooser.postForAnswer(dgettext(textDomain, chooserPrompt), -1, -1, -1, 0, 0, 0);
    char* chosen = nullptr;
    if ((answer == 1 || answer == 2) && chooser.chosenPath()) chosen = strdup(chooser.chosenPath());
    return chosen;
}
