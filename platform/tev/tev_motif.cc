// The Motif back end: real widgets on the display named by $DISPLAY.
//
// One application shell, never mapped, spans the screen so that every
// dialog is centred on the screen; each dialog is a Motif dialog shell
// child of it. Buttons map to answer codes: OK (first label) 1, Cancel
// (second) 0, Help (third) 2; closing through the window manager gives 3.
// Return presses the default (first) button. In a question or notice Escape
// presses no button: it closes the dialog, answered 3 as if closed through
// the window manager (the key people press to back out must never choose a
// button, and a second button may destroy data). In the file chooser Escape
// cancels, as its Cancel button does.
//
// X error policy: setting the input focus on a window that the window
// manager has just unmapped again gives BadMatch; that one request runs
// under a temporary handler and an XSync before the old one comes back.
// A lost connection ends the process with a line on standard error and
// status 1 (no command runs while a dialog waits, so nothing is half done).
#include <Xm/Xm.h>
#include <Xm/DialogS.h>
#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <X11/Shell.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tev_backend.h"

namespace {

const unsigned long showTimeoutMs = 5000;  // bound on waiting for a window manager

struct MotifDialog {
    Widget box = nullptr;    // the message box or file selection box
    Widget shell = nullptr;  // its dialog shell
    bool mapped = false;
    bool exposed = false;
    bool answered = false;
    int answer = 0;
    TevDialogImpl* dialog = nullptr;
};

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The display went away (server ended, connection cut): say so and end;
// Xlib allows no return from here.
int lostDisplay(Display* display) {
    fprintf(stderr, "tev: lost the connection to display \"%s\"\n", DisplayString(display));
    exit(1);
}

void setFocus(Display* display, Window window) {
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    XSetErrorHandler(previous);
}

void onStructure(Widget w, XtPointer data, XEvent* event, Boolean*) {
    MotifDialog* md = static_cast<MotifDialog*>(data);
    if (event->type == MapNotify) {
        md->mapped = true;
        setFocus(XtDisplay(w), XtWindow(w));
    } else if (event->type == UnmapNotify) {
        md->mapped = false;
        md->exposed = false;
    }
}

void onExpose(Widget, XtPointer data, XEvent* event, Boolean*) {
    if (event->type == Expose) static_cast<MotifDialog*>(data)->exposed = true;
}

void answerWith(MotifDialog* md, int code) {
    if (md->answered) return;
    md->answered = true;
    md->answer = code;
    if (md->dialog->kind == TevKindFileSelection && (code == 1 || code == 2)) {
        Widget text = XmFileSelectionBoxGetChild(md->box, XmDIALOG_TEXT);
        char* value = XmTextFieldGetString(text);
        md->dialog->hasChosen = true;
        md->dialog->chosenPath = value ? value : "";
        XtFree(value);
    }
}

void onOk(Widget, XtPointer data, XtPointer) { answerWith(static_cast<MotifDialog*>(data), 1); }
void onCancel(Widget, XtPointer data, XtPointer) { answerWith(static_cast<MotifDialog*>(data), 0); }
void onHelp(Widget, XtPointer data, XtPointer) { answerWith(static_cast<MotifDialog*>(data), 2); }
void onWmDelete(Widget, XtPointer data, XtPointer) { answerWith(static_cast<MotifDialog*>(data), 3); }

void onTimeout(XtPointer data, XtIntervalId*) { *static_cast<bool*>(data) = true; }

// The action bound to Escape (osfCancel) on a message box's buttons: closes
// the dialog that holds the widget, as the window manager would.
void closeAction(Widget w, XEvent*, String*, Cardinal*) {
    while (w && !XmIsMessageBox(w)) w = XtParent(w);
    if (!w) return;
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    if (data) answerWith(static_cast<MotifDialog*>(data), 3);
}

const char* const escapeCloses = ":<Key>osfCancel: TevClose()";

void setXmString(Widget w, const char* resource, const std::string& text) {
    XmString s = XmStringGenerate(const_cast<char*>(text.c_str()), nullptr, XmCHARSET_TEXT, nullptr);
    XtVaSetValues(w, resource, s, nullptr);
    XmStringFree(s);
}

class MotifBackend : public TevBackend {
public:
    void appCreated(char* className, int* argc, char** argv) override {
        XtToolkitInitialize();
        app_ = XtCreateApplicationContext();
        int noArgs = 0;
        display_ = XtOpenDisplay(app_, nullptr, nullptr, className, nullptr, 0,
                                 argc ? argc : &noArgs, argv);
        if (!display_) {
            fprintf(stderr, "tev: cannot open display \"%s\"\n", XDisplayName(nullptr));
            exit(1);
        }
        XSetIOErrorHandler(lostDisplay);
        static XtActionsRec actions[] = {{const_cast<char*>("TevClose"), closeAction}};
        XtAppAddActions(app_, actions, XtNumber(actions));
        escapeTranslations_ = XtParseTranslationTable(escapeCloses);
        Screen* screen = DefaultScreenOfDisplay(display_);
        shell_ = XtVaAppCreateShell(nullptr, className, applicationShellWidgetClass, display_,
                                    XmNmappedWhenManaged, False, XmNx, 0, XmNy, 0,
                                    XmNwidth, WidthOfScreen(screen), XmNheight, HeightOfScreen(screen),
                                    nullptr);
        XtRealizeWidget(shell_);
    }

    void windowTitle(const char*, const char* title) override {
        if (shell_) XtVaSetValues(shell_, XmNtitle, title, XmNiconName, title, nullptr);
    }

    void flush() override {
        if (!app_) return;
        bool timedOut = false;
        XtIntervalId timer = XtAppAddTimeOut(app_, showTimeoutMs, onTimeout, &timedOut);
        XSync(display_, False);
        while (!allShown() && !timedOut) XtAppProcessEvent(app_, XtIMAll);
        if (!timedOut) XtRemoveTimeOut(timer);
        XmUpdateDisplay(shell_);
        XSync(display_, False);
        while (XtAppPending(app_) & XtIMXEvent) XtAppProcessEvent(app_, XtIMXEvent);
    }

    void dialogCreated(TevDialogImpl* d) override {
        MotifDialog* md = new MotifDialog;
        md->dialog = d;
        d->native = md;
    }

    int postForAnswer(TevDialogImpl* d, const char* message) override {
        MotifDialog* md = show(d, message, XmDIALOG_FULL_APPLICATION_MODAL);
        md->answered = false;
        while (!md->answered) XtAppProcessEvent(app_, XtIMAll);
        XtUnmanageChild(md->box);
        XSync(display_, False);
        return md->answer;
    }

    void postPassive(TevDialogImpl* d, const char* message) override {
        MotifDialog* md = show(d, message, XmDIALOG_MODELESS);
        posted_.push_back(md);
    }

    void unpost(TevDialogImpl* d) override {
        MotifDialog* md = static_cast<MotifDialog*>(d->native);
        forget(md);
        if (md->box) XtUnmanageChild(md->box);
    }

    void dialogDestroyed(TevDialogImpl* d) override {
        MotifDialog* md = static_cast<MotifDialog*>(d->native);
        forget(md);
        if (md->shell) {
            XtDestroyWidget(md->shell);
            // Outside event dispatch Xt destroys at once; take in the notifications
            // that the destruction brings before the caller goes on.
            while (XtAppPending(app_) & XtIMXEvent) XtAppProcessEvent(app_, XtIMXEvent);
        }
        delete md;
        d->native = nullptr;
    }

private:
    bool allShown() const {
        for (const MotifDialog* md : posted_)
            if (!md->mapped || !md->exposed) return false;
        return true;
    }

    void forget(MotifDialog* md) {
        for (size_t i = 0; i < posted_.size(); i++)
            if (posted_[i] == md) posted_.erase(posted_.begin() + i--);
    }

    MotifDialog* show(TevDialogImpl* d, const char* message, unsigned char style) {
        MotifDialog* md = static_cast<MotifDialog*>(d->native);
        if (!md->box) create(md);
        XtVaSetValues(md->box, XmNdialogStyle, style, nullptr);
        if (d->hasTitle) setXmString(md->box, XmNdialogTitle, d->title);
        if (d->kind == TevKindFileSelection) {
            setXmString(md->box, XmNselectionLabelString, message);
            if (!d->directory.empty()) setXmString(md->box, XmNdirectory, d->directory);
            // Setting the directory rescans it and rewrites the text: preset it after.
            Widget text = XmFileSelectionBoxGetChild(md->box, XmDIALOG_TEXT);
            XmTextFieldSetString(text, const_cast<char*>(d->selection.c_str()));
            XmTextFieldSetInsertionPosition(text, XmTextFieldGetLastPosition(text));
            XtUnmanageChild(XmFileSelectionBoxGetChild(md->box, XmDIALOG_HELP_BUTTON));
        } else {
            setXmString(md->box, XmNmessageString, message);
            const unsigned char children[3] = {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON,
                                               XmDIALOG_HELP_BUTTON};
            const char* resources[3] = {XmNokLabelString, XmNcancelLabelString, XmNhelpLabelString};
            for (int i = 0; i < 3; i++) {
                Widget button = XmMessageBoxGetChild(md->box, children[i]);
                if (d->hasLabel[i]) {
                    setXmString(md->box, resources[i], d->label[i]);
                    XtManageChild(button);
                } else {
                    XtUnmanageChild(button);
                }
            }
        }
        md->mapped = false;
        md->exposed = false;
        XtManageChild(md->box);
        return md;
    }

    void create(MotifDialog* md) {
        TevDialogImpl* d = md->dialog;
        Arg args[2];
        int n = 0;
        XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING); n++;
        XtSetArg(args[n], XmNautoUnmanage, False); n++;
        char* name = const_cast<char*>(d->name.c_str());
        switch (d->kind) {
        case TevKindBusy: md->box = XmCreateWorkingDialog(shell_, name, args, n); break;
        case TevKindInfo: md->box = XmCreateInformationDialog(shell_, name, args, n); break;
        case TevKindQuestion: md->box = XmCreateQuestionDialog(shell_, name, args, n); break;
        case TevKindFileSelection: md->box = XmCreateFileSelectionDialog(shell_, name, args, n); break;
        }
        md->shell = XtParent(md->box);
        if (d->kind != TevKindFileSelection) {
            // The buttons may be gadgets, whose keys the box itself takes.
            XtVaSetValues(md->box, XmNuserData, md, nullptr);
            XtOverrideTranslations(md->box, escapeTranslations_);
            for (unsigned char child : {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON, XmDIALOG_HELP_BUTTON}) {
                Widget button = XmMessageBoxGetChild(md->box, child);
                if (XtIsWidget(button)) XtOverrideTranslations(button, escapeTranslations_);
            }
        }
        XtAddCallback(md->box, XmNokCallback, onOk, md);
        XtAddCallback(md->box, XmNcancelCallback, onCancel, md);
        XtAddCallback(md->box, XmNhelpCallback, onHelp, md);
        Atom wmDelete = XmInternAtom(display_, const_cast<char*>("WM_DELETE_WINDOW"), False);
        XmAddWMProtocolCallback(md->shell, wmDelete, onWmDelete, md);
        XtAddEventHandler(md->shell, StructureNotifyMask, False, onStructure, md);
        XtAddEventHandler(md->box, ExposureMask, False, onExpose, md);
    }

    XtAppContext app_ = nullptr;
    XtTranslations escapeTranslations_ = nullptr;
    Display* display_ = nullptr;
    Widget shell_ = nullptr;
    std::vector<MotifDialog*> posted_;
};

}  // namespace

TevBackend* tevNewMotifBackend() { return new MotifBackend; }
