// libtev: the application framework under the installer's window. Its back
// end, Motif or scripted (TEV_SCRIPT: docs/design.md), is chosen when the
// application object is made.
#ifndef TEV_H
#define TEV_H

#include <X11/Intrinsic.h>

// What libtev exports; everything else is hidden (-fvisibility=hidden).
#define TEV_API __attribute__((visibility("default")))

struct TevDialogImpl;

class TEV_API TevComponent {
public:
    explicit TevComponent(const char* name);
    virtual ~TevComponent();
    virtual const char* className();
    virtual void show();
    virtual void hide();
    virtual void realize();
    virtual int okToQuit();
    virtual operator Widget();
    virtual void setAttribute(const char* name, const char* value);
    virtual const char* const* attributeList();
    virtual const char* getAttribute(const char* name);
    virtual void widgetDestroyed();

    const char* name() const { return name_; }

protected:
    Widget widget_ = nullptr;

private:
    TevComponent(const TevComponent&) = delete;
    TevComponent& operator=(const TevComponent&) = delete;
    char* name_;
};

class TEV_API TevSimpleWindow : public TevComponent {
public:
    TevSimpleWindow(const char* name, Arg* args, unsigned int numArgs);
    ~TevSimpleWindow() override;
    const char* className() override;
    void show() override;
    void hide() override;
    operator Widget() override;
    virtual void afterRealizeHook();
    virtual void open();
    virtual void raise();
    virtual void lower();
    virtual void iconize();
    virtual void iconify();
    virtual void build();
    virtual Widget mainWindowWidget();
    virtual Widget viewWidget();
    virtual Widget setUpInterface(Widget parent);
    virtual void setUpWindowProperties();
    virtual void stateChanged(int state);
    virtual void handleWmDeleteMessage();
    virtual void handleWmQuitMessage();
    virtual void handleRawEvent(XEvent* event);
    virtual void busy();
    virtual void veryBusy();
    virtual void notBusy();

    void setTitle(const char* title);

private:
    bool built_ = false;
};

class TEV_API TevApp {
public:
    // Opens the display or the script, and sets theApplication; a display
    // that cannot be opened: a line naming it, and status 1.
    TevApp(char* className, int* argc, char** argv, XrmOptionDescRec* options, int numOptions);
    virtual ~TevApp();

    // Returns once every dialog posted so far is mapped and drawn.
    virtual void flushPendingEvents();

private:
    TevApp(const TevApp&) = delete;
    TevApp& operator=(const TevApp&) = delete;
    char* className_;
};

extern TEV_API TevApp* theApplication;

enum TevDialogKind { TevKindBusy, TevKindInfo, TevKindQuestion, TevKindFileSelection };

class TEV_API TevDialogManager {
public:
    virtual ~TevDialogManager();

    void setTitle(const char* title);
    // Labels of the first, second and third button; null where there is none.
    void setButtonLabels(const char* first, const char* second, const char* third);
    // Takes down a passively posted dialog; nothing when it is not posted.
    void unpost();

    // Shows the dialog and waits: the first button 1, the second 0, the
    // third 2; closed or Escape 3 (in the file chooser Escape is 0).
    virtual int postForAnswer(const char* message, int, int, int, int, int, int);
    // Shows the dialog and returns at once; it stays up until unpost().
    virtual void postPassive(const char* message, int, int, int, int, int, int, int);

    TevDialogImpl* impl() { return impl_; }

protected:
    TevDialogManager(const char* name, TevDialogKind kind);

private:
    TevDialogManager(const TevDialogManager&) = delete;
    TevDialogManager& operator=(const TevDialogManager&) = delete;
    TevDialogImpl* impl_;
};

// How far the work behind a busy note is, shown by the child process that
// does it; obtained in the application process, used only in that child.
class TEV_API TevProgress {
public:
    virtual ~TevProgress();
    // First: Cancel then calls cancel(context), at most once, on any thread.
    virtual void start(void (*cancel)(void*), void* context) = 0;
    // The work has come to fraction (0 to 1, never shown lower); cheap, drawn
    // at most ten times a second.
    virtual void show(double fraction) = 0;
    // The work is over: Cancel is no longer offered, cancel not called.
    virtual void finish() = 0;
};

class TEV_API TevBusyDialog : public TevDialogManager {
public:
    explicit TevBusyDialog(const char* name);
    // The reporter while posted passively (the dialog's); null otherwise.
    TevProgress* progress();
};

class TEV_API TevInfoDialog : public TevDialogManager {
public:
    explicit TevInfoDialog(const char* name);
};

class TEV_API TevQuestionDialog : public TevDialogManager {
public:
    explicit TevQuestionDialog(const char* name);
};

class TEV_API TevFileSelectionDialog : public TevDialogManager {
public:
    explicit TevFileSelectionDialog(const char* name);
    ~TevFileSelectionDialog() override;

    void setDirectory(const char* directory);
    void setSelection(const char* selection);
    // The accepted path after postForAnswer gave 1 or 2 (the dialog's).
    const char* chosenPath();
};

#endif
