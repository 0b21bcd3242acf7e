// The Motif back end: real widgets on the display named by $DISPLAY, answered
// as tev.h says. Its locale, start-up, resources, placement and X error
// policy: docs/design.md.
#include <Xm/Xm.h>
#include <Xm/DialogS.h>
#include <Xm/DrawingA.h>
#include <Xm/FileSB.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <X11/Shell.h>
#include <libintl.h>
#include <X11/Xatom.h>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "floxen_resources.h"
#include "platform/tev/motif_early_replies.h"
#include "platform/tev/motif_line_breaks.h"
#include "platform/tev/motif_chooser.h"
#include "platform/tev/motif_fallback.h"
#include "platform/tev/motif_hints.h"
#include "platform/tev/motif_progress.h"
#include "platform/tev/motif_scale.h"
#include "platform/tev/motif_text.h"
#include "platform/tev/motif_text_marks.h"
#include "platform/tev/tev_backend.h"

namespace {

// Marks a text for the catalogs (xgettext's keyword) without translating it.
constexpr const char* forCatalog(const char* text) { return text; }

const unsigned long showTimeoutMs = 5000;  // bound on waiting for a window manager

std::string programName;  // what the back end's lines on standard error begin with

void takeProgramName(const char* className, int* argc, char** argv) {
    const char* name = argc && *argc > 0 && argv[0] ? argv[0] : "";
    if (const char* slash = strrchr(name, '/')) name = slash + 1;
    programName = name[0] ? name : className;
}

// The framework's language procedure: the locale of the environment, with a
// UTF-8 character type where it names none.
String languageProc(Display*, String, XtPointer) {
    setlocale(LC_ALL, "");
    const char* ctype = setlocale(LC_CTYPE, nullptr);
    if (!ctype || strcmp(ctype, "C") == 0 || strcmp(ctype, "POSIX") == 0) setlocale(LC_CTYPE, "C.UTF-8");
    if (!XSupportsLocale()) setlocale(LC_CTYPE, "C.UTF-8");
    XSetLocaleModifiers("");
    return setlocale(LC_CTYPE, nullptr);
}

// A window's picture kept as its background, with the background it had.
struct Snapshot {
    Window window;
    Pixmap picture;
    Pixel background;
};

struct MotifDialog {
    Widget box = nullptr;             // the message box or file selection box
    Widget shell = nullptr;           // its dialog shell
    std::vector<Snapshot> snapshots;  // a note's pictures, while it is up
    Pixmap symbol = None;             // its symbol drawn for the display's DPI
    ChooserLists chooser;             // a file chooser's lists
    int rows = 0;                     // a chooser's rows in each list, as asked for
    bool mapped = false;
    bool exposed = false;
    bool answered = false;
    int answer = 0;
    TevDialogImpl* dialog = nullptr;
};

int ignoreXError(Display*, XErrorEvent*) { return 0; }

XErrorHandler xlibErrorHandler = nullptr;  // ends the process

// The X error policy of the header.
int onXError(Display* display, XErrorEvent* error) {
    if (error->error_code != BadWindow && error->error_code != BadDrawable) return xlibErrorHandler(display, error);
    static bool said = false;
    if (!said) {
        char text[128];
        XGetErrorText(display, error->error_code, text, sizeof text);
        fprintf(stderr, "%s: a window is gone (X error %s, request %d); going on\n", programName.c_str(), text,
                error->request_code);
        said = true;
    }
    return 0;
}

// The display went away (server ended, connection cut): say so and end;
// Xlib allows no return from here.
int lostDisplay(Display* display) {
    fprintf(stderr, "%s: lost the connection to display \"%s\"\n", programName.c_str(), DisplayString(display));
    exit(1);
}

void setFocus(Display* display, Window window) {
    XSync(display, False);  // the errors of earlier requests still go to the usual handler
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

// The typed path without control characters (Ctrl+A, a tab): none reaches
// a path from the keyboard. (Refusing them as they are typed, in a modify
// callback, makes Motif read past its buffers when the field is set to a
// name that is no UTF-8.)
std::string withoutControlCharacters(const std::string& typed) {
    std::string out;
    for (char c : typed)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    return out;
}

void answerWith(MotifDialog* md, int code) {
    if (md->answered) return;
    md->answered = true;
    md->answer = code;
    if (md->dialog->kind == TevKindFileSelection && (code == 1 || code == 2)) {
        Widget text = XmFileSelectionBoxGetChild(md->box, XmDIALOG_TEXT);
        char* value = XmTextFieldGetString(text);
        std::string typed = value ? value : "";
        XtFree(value);
        md->dialog->hasChosen = true;
        // Accepted as offered: exactly the offered bytes.
        md->dialog->chosenPath = typed == shown(md->dialog->selection)
                                     ? md->dialog->selection
                                     : pathBytes(withoutControlCharacters(typed), offeredPaths(md->chooser));
    }
}

void onOk(Widget, XtPointer data, XtPointer) { answerWith(static_cast<MotifDialog*>(data), 1); }
void onCancel(Widget, XtPointer data, XtPointer) { answerWith(static_cast<MotifDialog*>(data), 0); }
void onHelp(Widget, XtPointer data, XtPointer) { answerWith(static_cast<MotifDialog*>(data), 2); }
void onWmDelete(Widget, XtPointer data, XtPointer) { answerWith(static_cast<MotifDialog*>(data), 3); }

void onTimeout(XtPointer data, XtIntervalId*) { *static_cast<bool*>(data) = true; }

// While a note is up the installer processes no events (a command runs), so
// nothing would redraw it once another window has covered it. Its windows'
// pictures, taken once it is drawn, become their backgrounds: the server
// then repaints an uncovered note by itself.
void keepPainted(Display* display, Window window, std::vector<Snapshot>* snapshots) {
    XWindowAttributes a;
    Widget widget = XtWindowToWidget(display, window);
    if (!widget || !XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return;
    Pixel background = 0;
    XtVaGetValues(widget, XmNbackground, &background, nullptr);
    Pixmap picture = XCreatePixmap(display, window, a.width, a.height, a.depth);
    GC gc = XCreateGC(display, picture, 0, nullptr);
    XCopyArea(display, window, picture, gc, 0, 0, a.width, a.height, 0, 0);
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, window, picture);
    snapshots->push_back({window, picture, background});
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; i++) keepPainted(display, children[i], snapshots);
        if (children) XFree(children);
    }
}

// The note's windows get their own backgrounds back (before it is shown
// again, perhaps with another text).
void forgetPictures(Display* display, std::vector<Snapshot>* snapshots) {
    for (const Snapshot& s : *snapshots) {
        XSetWindowBackground(display, s.window, s.background);
        XFreePixmap(display, s.picture);
    }
    snapshots->clear();
}

// The action bound to Escape (osfCancel) on a message box: closes the
// dialog that holds the widget, as the window manager would.
void closeAction(Widget w, XEvent*, String*, Cardinal*) {
    while (w && !XmIsMessageBox(w)) w = XtParent(w);
    if (!w) return;
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    if (data) answerWith(static_cast<MotifDialog*>(data), 3);
}

const char* const escapeCloses = ":<Key>osfCancel: TevClose()";
const char* const textFieldHomeAndEnd =
    "~Ctrl<Key>Home: beginning-of-line()\n~Ctrl<Key>End: end-of-line()\n"
    ":<Key>osfBeginLine: beginning-of-line()\n:<Key>osfEndLine: end-of-line()";

class MotifBackend : public TevBackend {
public:
    void appCreated(char* className, int* argc, char** argv) override {
        takeProgramName(className, argc, argv);
        XtToolkitInitialize();
        app_ = XtCreateApplicationContext();
        XtSetLanguageProc(app_, languageProc, nullptr);
        XtAppSetFallbackResources(app_, const_cast<String*>(floxenResources));
        int noArgs = 0;
        display_ = XtOpenDisplay(app_, nullptr, nullptr, className, nullptr, 0, argc ? argc : &noArgs, argv);
        if (!display_) {
            fprintf(stderr, "%s: cannot open display \"%s\"\n", programName.c_str(), XDisplayName(nullptr));
            exit(1);
        }
        XSetIOErrorHandler(lostDisplay);
        xlibErrorHandler = XSetErrorHandler(onXError);
        askEarly(display_);
        dpiScale_ = dpiScale(display_);
        static XtActionsRec actions[] = {{const_cast<char*>("TevClose"), closeAction}};
        XtAppAddActions(app_, actions, XtNumber(actions));
        escapeTranslations_ = XtParseTranslationTable(escapeCloses);
        textFieldKeys_ = XtParseTranslationTable(textFieldHomeAndEnd);
        boxTab_ = XtParseTranslationTable(
            "s<Key>Tab: ManagerGadgetTraversePrev()\n"
            "~s<Key>Tab: ManagerGadgetTraverseNext()");

        Screen* screen = DefaultScreenOfDisplay(display_);
        shell_ = XtVaAppCreateShell(nullptr, className, applicationShellWidgetClass, display_, XmNmappedWhenManaged,
                                    False, XmNx, 0, XmNy, 0, XmNwidth, WidthOfScreen(screen), XmNheight,
                                    HeightOfScreen(screen), nullptr);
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
        if (timedOut) {
            fprintf(stderr, "%s: a dialog was not on the screen after %lu ms; going on\n", programName.c_str(),
                    showTimeoutMs);
        } else {
            XtRemoveTimeOut(timer);
        }
        XmUpdateDisplay(shell_);
        XSync(display_, False);
        while (XtAppPending(app_) & XtIMXEvent) XtAppProcessEvent(app_, XtIMXEvent);
        for (MotifDialog* md : posted_)
            if (md->snapshots.empty() && md->mapped && md->exposed)
                keepPainted(display_, XtWindow(md->shell), &md->snapshots);
        XSync(display_, False);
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
        if (!noteText_) {
            noteText_ = XInternAtom(display_, noteTextProperty, False);
            utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
        }
        std::string text = shown(message);
        XChangeProperty(display_, XtWindow(md->shell), noteText_, utf8String_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }

    void unpost(TevDialogImpl* d) override {
        MotifDialog* md = static_cast<MotifDialog*>(d->native);
        forget(md);
        forgetPictures(display_, &md->snapshots);
        if (md->box) XtUnmanageChild(md->box);
    }

    void dialogDestroyed(TevDialogImpl* d) override {
        MotifDialog* md = static_cast<MotifDialog*>(d->native);
        forget(md);
        forgetPictures(display_, &md->snapshots);
        if (md->shell) {
            XtDestroyWidget(md->shell);
            // Outside event dispatch Xt destroys at once; take in the notifications
            // that the destruction brings before the caller goes on.
            while (XtAppPending(app_) & XtIMXEvent) XtAppProcessEvent(app_, XtIMXEvent);
        }
        if (md->symbol) XFreePixmap(display_, md->symbol);
        delete md;
        d->native = nullptr;
    }

    // The note gets its area for the bar under its text, and is drawn
    // again and kept painted so before the work (and its child) starts.
    TevProgress* newProgress(TevDialogImpl* d) override {
        MotifDialog* md = static_cast<MotifDialog*>(d->native);
        ProgressPlace place;
        place.display = DisplayString(display_);
        place.scale = dpiScale_;
        Widget label = XmMessageBoxGetChild(md->box, XmDIALOG_MESSAGE_LABEL);
        Dimension labelWidth = 0;
        XtVaGetValues(label, XmNwidth, &labelWidth, nullptr);
        TextFont font = fontOf(label);
        place.xftFont = font.xft;
        place.font = font.name;
        place.width = std::max<unsigned int>(labelWidth, static_cast<unsigned int>(320 * dpiScale_));
        place.height = static_cast<unsigned int>(56 * dpiScale_);
        forgetPictures(display_, &md->snapshots);
        md->exposed = false;
        Widget area = XtVaCreateManagedWidget("progress", xmDrawingAreaWidgetClass, md->box, XmNwidth, place.width,
                                              XmNheight, place.height, XmNmarginWidth, 0, XmNmarginHeight, 0,
                                              XmNtraversalOn, False, nullptr);
        XtVaGetValues(md->box, XmNbackground, &place.background, XmNforeground, &place.foreground, XmNtopShadowColor,
                      &place.topShadow, XmNbottomShadowColor, &place.bottomShadow, nullptr);
        if (md->mapped) {
            flush();
        } else {
            XSync(display_, False);  // a note that no window manager maps: said once already
        }
        place.area = XtWindow(area);
        place.shell = XtWindow(md->shell);
        place.box = XtWindow(md->box);
        for (const Snapshot& s : md->snapshots)
            if (s.window == place.box) place.boxPicture = s.picture;
        Position x = 0, y = 0;
        Dimension width = 0, height = 0, margin = 0, left = 0, shadow = 0, highlight = 0;
        XtVaGetValues(label, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, XmNmarginWidth, &margin,
                      XmNmarginLeft, &left, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight, nullptr);
        place.messageX = x;
        place.messageY = y;
        place.messageWidth = width;
        place.messageHeight = height;
        place.textX = margin + left + shadow + highlight;
        return newMotifProgress(place);
    }

private:
    // The application shell takes the geometry of the monitor that has the
    // pointer (the whole screen without RandR), so that the dialog that
    // Motif centres over it is centred there.
    void placeOnPointerMonitor() {
        MonitorArea m = pointerMonitor(display_);
        XtVaSetValues(shell_, XmNx, m.x, XmNy, m.y, XmNwidth, m.width, XmNheight, m.height, nullptr);
        monitorWidth_ = m.width;
        monitorHeight_ = m.height;
    }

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
        forgetPictures(display_, &md->snapshots);
        placeOnPointerMonitor();
        XtVaSetValues(md->box, XmNdialogStyle, style, nullptr);
        if (d->hasTitle) setXmString(md->box, XmNdialogTitle, d->title);
        if (d->kind == TevKindFileSelection) {
            setDrawnString(md->box, XmNselectionLabelString,
                           XmFileSelectionBoxGetChild(md->box, XmDIALOG_SELECTION_LABEL), shown(message));
            chooserLabels(md->box);
            if (!d->directory.empty())
                setXmStringBytes(md->box, XmNdirectory, shown(nearestExistingDirectory(d->directory)));
            // Setting the directory rescans it and rewrites the text: preset it after.
            Widget text = XmFileSelectionBoxGetChild(md->box, XmDIALOG_TEXT);
            XmTextFieldSetString(text, const_cast<char*>(shown(d->selection).c_str()));
            XmTextFieldSetInsertionPosition(text, XmTextFieldGetLastPosition(text));
            XtUnmanageChild(XmFileSelectionBoxGetChild(md->box, XmDIALOG_HELP_BUTTON));
            fitRows(md);
        } else {
            std::string text = shown(message);
            Widget label = XmMessageBoxGetChild(md->box, XmDIALOG_MESSAGE_LABEL);
            setDrawnString(md->box, XmNmessageString, label,
                           laidOut(text, monitorWidth_ * 3 / 4,
                                   [label](const std::string& line) { return drawnWidth(label, line); }));
            const unsigned char children[3] = {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON, XmDIALOG_HELP_BUTTON};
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
            // A note has no buttons: no separator above an empty button strip.
            Widget separator = XmMessageBoxGetChild(md->box, XmDIALOG_SEPARATOR);
            bool buttons = d->hasLabel[0] || d->hasLabel[1] || d->hasLabel[2];
            if (buttons) {
                XtManageChild(separator);
            } else {
                XtUnmanageChild(separator);
            }
        }
        md->mapped = false;
        md->exposed = false;
        if (!XtIsRealized(md->shell)) XtRealizeWidget(md->shell);
        setWindowManagerHints(display_, XtWindow(md->shell), d->hasTitle ? d->title : "");
        XtManageChild(md->box);
        return md;
    }

    // The chooser's own labels, in the application's text domain.
    static void chooserLabels(Widget box) {
        const struct {
            const char* resource;
            const char* text;
        } labels[] = {{XmNfilterLabelString, forCatalog("Filter")},  {XmNdirListLabelString, forCatalog("Directories")},
                      {XmNfileListLabelString, forCatalog("Files")}, {XmNokLabelString, forCatalog("OK")},
                      {XmNapplyLabelString, forCatalog("Filter")},   {XmNcancelLabelString, forCatalog("Cancel")}};
        for (const auto& l : labels) setXmString(box, l.resource, gettext(l.text));
    }

    // The chooser's lists show the rows asked for (listVisibleItemCount) or
    // as many as leave the chooser within the monitor, a twentieth of it
    // to spare for the window manager's frame.
    void fitRows(MotifDialog* md) {
        Widget lists[2] = {XmFileSelectionBoxGetChild(md->box, XmDIALOG_DIR_LIST),
                           XmFileSelectionBoxGetChild(md->box, XmDIALOG_LIST)};
        if (!md->rows) XtVaGetValues(lists[1], XmNvisibleItemCount, &md->rows, nullptr);
        for (Widget list : lists) XtVaSetValues(list, XmNvisibleItemCount, md->rows, nullptr);
        XtWidgetGeometry wanted;
        XtQueryGeometry(md->box, nullptr, &wanted);
        Dimension listHeight = 0;
        XtVaGetValues(lists[1], XmNheight, &listHeight, nullptr);
        int room = monitorHeight_ - monitorHeight_ / 20;
        int rowHeight = md->rows > 0 ? listHeight / md->rows : 0;
        if (!(wanted.request_mode & CWHeight) || wanted.height <= room || rowHeight <= 0) return;
        int rows = md->rows - (wanted.height - room + rowHeight - 1) / rowHeight;
        for (Widget list : lists) XtVaSetValues(list, XmNvisibleItemCount, std::max(rows, 1), nullptr);
    }

    void create(MotifDialog* md) {
        TevDialogImpl* d = md->dialog;
        std::vector<Arg> args;
        auto set = [&](const char* resource, XtArgVal value) { args.push_back({const_cast<char*>(resource), value}); };
        set(XmNdeleteResponse, XmDO_NOTHING);
        set(XmNautoUnmanage, False);
        md->chooser.dialog = d;
        // Before the chooser's first search, which runs as it is made.
        set(XmNuserData, d->kind == TevKindFileSelection ? reinterpret_cast<XtArgVal>(&md->chooser)
                                                         : reinterpret_cast<XtArgVal>(md));
        char* name = const_cast<char*>(d->name.c_str());
        // An empty Files list shows nothing, and keeps the width of a short
        // name (Motif sizes the list to its items, and shows "[ ]" else).
        XmString noMatch = XmStringCreateLocalized(const_cast<char*>("                "));
        Cardinal n = static_cast<Cardinal>(args.size());
        switch (d->kind) {
        case TevKindBusy: md->box = XmCreateWorkingDialog(shell_, name, args.data(), n); break;
        case TevKindInfo: md->box = XmCreateInformationDialog(shell_, name, args.data(), n); break;
        case TevKindQuestion: md->box = XmCreateQuestionDialog(shell_, name, args.data(), n); break;
        case TevKindFileSelection:
            set(XmNdirSearchProc, reinterpret_cast<XtArgVal>(searchDirectories));
            set(XmNfileSearchProc, reinterpret_cast<XtArgVal>(searchFiles));
            set(XmNnoMatchString, reinterpret_cast<XtArgVal>(noMatch));
            md->box = XmCreateFileSelectionDialog(shell_, name, args.data(), static_cast<Cardinal>(args.size()));
            break;
        }
        XmStringFree(noMatch);
        if (dpiScale_ != 1) {
            // A list's new margins refit its rows to the height it had so
            // far: the chooser's lists are given their rows again after.
            int rows = 0;
            if (d->kind == TevKindFileSelection) XtVaGetValues(md->box, XmNlistVisibleItemCount, &rows, nullptr);
            scaleToDpi(md->box, dpiScale_);
            for (unsigned char list : {XmDIALOG_DIR_LIST, XmDIALOG_LIST})
                if (rows > 0)
                    XtVaSetValues(XmFileSelectionBoxGetChild(md->box, list), XmNvisibleItemCount, rows, nullptr);
            if (d->kind != TevKindFileSelection) md->symbol = scaledSymbol(md->box, dpiScale_);
            if (md->symbol) XtVaSetValues(md->box, XmNsymbolPixmap, md->symbol, nullptr);
        }
        md->shell = XtParent(md->box);
        md->chooser.box = md->box;
        if (d->kind != TevKindFileSelection) {
            // The buttons are gadgets, whose keys the box itself takes.
            XtOverrideTranslations(md->box, escapeTranslations_);
            // Tab moves to the next button, as the arrow keys do (Return then
            // presses the button it reached), Shift+Tab to the one before.
            XtOverrideTranslations(md->box, boxTab_);

        } else {
            // In the chooser's text field Home and End move in the text, and
            // no control character goes into a path from the keyboard.
            Widget text = XmFileSelectionBoxGetChild(md->box, XmDIALOG_TEXT);
            XtOverrideTranslations(text, textFieldKeys_);
            followTextWithFont(text);
            followTextWithFont(XmFileSelectionBoxGetChild(md->box, XmDIALOG_FILTER_TEXT));
        }
        XtAddCallback(md->box, XmNokCallback, onOk, md);
        XtAddCallback(md->box, XmNcancelCallback, onCancel, md);
        XtAddCallback(md->box, XmNhelpCallback, onHelp, md);
        Atom wmDelete = XmInternAtom(display_, const_cast<char*>("WM_DELETE_WINDOW"), False);
        XmAddWMProtocolCallback(md->shell, wmDelete, onWmDelete, md);
        XtAddEventHandler(md->shell, StructureNotifyMask, False, onStructure, md);
        XtAddEventHandler(md->box, ExposureMask, False, onExpose, md);
    }

    int monitorWidth_ = 1024, monitorHeight_ = 768;
    double dpiScale_ = 1;
    Atom noteText_ = None, utf8String_ = None;
    XtAppContext app_ = nullptr;
    XtTranslations escapeTranslations_ = nullptr;
    XtTranslations textFieldKeys_ = nullptr;
    XtTranslations boxTab_ = nullptr;
    Display* display_ = nullptr;
    Widget shell_ = nullptr;
    std::vector<MotifDialog*> posted_;
};

}  // namespace

TevBackend* tevNewMotifBackend() { return new MotifBackend; }
