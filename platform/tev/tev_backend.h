// The seam between libtev's classes and its back ends (tev_motif.cc, tev_script.cc).
#ifndef TEV_BACKEND_H
#define TEV_BACKEND_H

#include <string>

#include "platform/tev/tev.h"

// What every dialog object holds, whichever back end shows it.
struct TevDialogImpl {
    int id = 0;  // 1, 2, ... in the order of construction
    TevDialogKind kind = TevKindBusy;
    std::string name;
    bool hasTitle = false;
    std::string title;
    bool hasLabel[3] = {false, false, false};
    std::string label[3];
    std::string directory;
    std::string selection;
    bool hasChosen = false;
    std::string chosenPath;
    bool posted = false;
    TevProgress* progress = nullptr;  // made on first request, kept until the dialog goes
    void* native = nullptr;           // the back end's own state
};

class TevBackend {
public:
    virtual ~TevBackend() {}
    virtual void appCreated(char* className, int* argc, char** argv) = 0;
    virtual void windowTitle(const char* name, const char* title) = 0;
    virtual void flush() = 0;
    virtual void dialogCreated(TevDialogImpl* dialog) = 0;
    // Returns the answer code; sets dialog->chosenPath for a file selection.
    virtual int postForAnswer(TevDialogImpl* dialog, const char* message) = 0;
    virtual void postPassive(TevDialogImpl* dialog, const char* message) = 0;
    virtual void unpost(TevDialogImpl* dialog) = 0;
    virtual void dialogDestroyed(TevDialogImpl* dialog) = 0;
    // A new progress reporter for the busy dialog.
    virtual TevProgress* newProgress(TevDialogImpl* dialog) = 0;
};

// The back end, chosen at first use: scripted when TEV_SCRIPT is set, else Motif.
TevBackend* tevBackend();

TevBackend* tevNewScriptBackend(const char* scriptPath);
TevBackend* tevNewMotifBackend();

#endif
