// libtev's classes: they keep what the installer gives them and hand every
// effect to the back end in use.
#include "platform/tev/tev.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/tev/tev_backend.h"
#include "platform/tev/tev_transcript.h"

TevApp* theApplication = nullptr;

TevBackend* tevBackend() {
    static TevBackend* backend = nullptr;
    if (!backend) {
        const char* script = getenv("TEV_SCRIPT");
        backend = script ? tevNewScriptBackend(script) : tevNewMotifBackend();
    }
    return backend;
}

// --- TevComponent

TevComponent::TevComponent(const char* name) : name_(strdup(name ? name : "")) {}
TevComponent::~TevComponent() { free(name_); }
const char* TevComponent::className() { return "TevComponent"; }
void TevComponent::show() {}
void TevComponent::hide() {}
void TevComponent::realize() {}
int TevComponent::okToQuit() { return 1; }
TevComponent::operator Widget() { return widget_; }
void TevComponent::setAttribute(const char*, const char*) {}
const char* const* TevComponent::attributeList() {
    static const char* const none[] = {nullptr};
    return none;
}
const char* TevComponent::getAttribute(const char*) { return nullptr; }
void TevComponent::widgetDestroyed() { widget_ = nullptr; }

// --- TevSimpleWindow

TevSimpleWindow::TevSimpleWindow(const char* name, Arg*, unsigned int) : TevComponent(name) {
    tevTranscript("{\"event\":\"window\",\"name\":" + tevJsonString(this->name()) + "}");
}
TevSimpleWindow::~TevSimpleWindow() { tevTranscript("{\"event\":\"~window\",\"name\":" + tevJsonString(name()) + "}"); }
const char* TevSimpleWindow::className() { return "TevSimpleWindow"; }
void TevSimpleWindow::show() {}
void TevSimpleWindow::hide() {}
TevSimpleWindow::operator Widget() { return widget_; }
void TevSimpleWindow::afterRealizeHook() {}
void TevSimpleWindow::open() { show(); }
void TevSimpleWindow::raise() {}
void TevSimpleWindow::lower() {}
void TevSimpleWindow::iconize() {}
void TevSimpleWindow::iconify() {}
void TevSimpleWindow::build() {
    if (built_) return;
    built_ = true;
    widget_ = setUpInterface(widget_);
}
Widget TevSimpleWindow::mainWindowWidget() { return widget_; }
Widget TevSimpleWindow::viewWidget() { return widget_; }
Widget TevSimpleWindow::setUpInterface(Widget parent) { return parent; }
void TevSimpleWindow::setUpWindowProperties() {}
void TevSimpleWindow::stateChanged(int) {}
void TevSimpleWindow::handleWmDeleteMessage() {}
void TevSimpleWindow::handleWmQuitMessage() {}
void TevSimpleWindow::handleRawEvent(XEvent*) {}
void TevSimpleWindow::busy() {}
void TevSimpleWindow::veryBusy() {}
void TevSimpleWindow::notBusy() {}

void TevSimpleWindow::setTitle(const char* title) {
    const char* t = title ? title : "";
    tevTranscript("{\"event\":\"setTitle\",\"window\":" + tevJsonString(name()) + ",\"title\":" + tevJsonString(t) +
                  "}");
    tevBackend()->windowTitle(name(), t);
}

// --- TevApp

TevApp::TevApp(char* className, int* argc, char** argv, XrmOptionDescRec*, int)
    : className_(strdup(className ? className : "")) {
    theApplication = this;
    TevBackend* backend = tevBackend();  // chosen (and the script opened) before the first event
    tevTranscript("{\"event\":\"app\",\"className\":" + tevJsonString(className_) + "}");
    backend->appCreated(className_, argc, argv);
}

TevApp::~TevApp() {
    tevTranscript("{\"event\":\"~app\"}");
    if (theApplication == this) theApplication = nullptr;
    free(className_);
}

void TevApp::flushPendingEvents() {
    tevTranscript("{\"event\":\"flush\"}");
    tevBackend()->flush();
}

// --- dialogs

namespace {
// Every dialog object alive: the framework keeps track of the dialogs it
// shows, also those whose creator keeps no reference (a passive note stays
// on screen after the call that posted it).
// Never destroyed: dialogs may outlive the program's static objects.
std::vector<TevDialogManager*>* dialogs = nullptr;

std::vector<TevDialogManager*>& liveDialogs() {
    if (!dialogs) dialogs = new std::vector<TevDialogManager*>;
    return *dialogs;
}
}  // namespace

TevDialogManager::TevDialogManager(const char* name, TevDialogKind kind) : impl_(new TevDialogImpl) {
    liveDialogs().push_back(this);
    static int lastId = 0;
    impl_->id = ++lastId;
    impl_->kind = kind;
    impl_->name = name ? name : "";
    tevBackend()->dialogCreated(impl_);
}

TevDialogManager::~TevDialogManager() {
    std::vector<TevDialogManager*>& live = liveDialogs();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    tevTranscript("{\"event\":\"destroy\",\"id\":" + std::to_string(impl_->id) + "}");
    tevBackend()->dialogDestroyed(impl_);
    delete impl_->progress;
    delete impl_;
}

void TevDialogManager::setTitle(const char* title) {
    impl_->hasTitle = title != nullptr;
    impl_->title = title ? title : "";
}

void TevDialogManager::setButtonLabels(const char* first, const char* second, const char* third) {
    const char* labels[3] = {first, second, third};
    for (int i = 0; i < 3; i++) {
        impl_->hasLabel[i] = labels[i] != nullptr;
        impl_->label[i] = labels[i] ? labels[i] : "";
    }
}

void TevDialogManager::unpost() {
    if (impl_->posted) {
        tevTranscript("{\"event\":\"unpost\",\"id\":" + std::to_string(impl_->id) + "}");
        tevBackend()->unpost(impl_);
    }
    impl_->posted = false;
}

int TevDialogManager::postForAnswer(const char* message, int, int, int, int, int, int) {
    impl_->hasChosen = false;
    impl_->chosenPath.clear();
    const char* m = message ? message : "";
    int answer = tevBackend()->postForAnswer(impl_, m);
    tevTranscript(tevPostEvent(impl_, "answer", m, &answer));
    return answer;
}

void TevDialogManager::postPassive(const char* message, int, int, int, int, int, int, int) {
    const char* m = message ? message : "";
    impl_->posted = true;
    tevTranscript(tevPostEvent(impl_, "passive", m, nullptr));
    tevBackend()->postPassive(impl_, m);
}

TevProgress::~TevProgress() {}

TevBusyDialog::TevBusyDialog(const char* name) : TevDialogManager(name, TevKindBusy) {}

TevProgress* TevBusyDialog::progress() {
    if (!impl()->posted) return nullptr;
    if (!impl()->progress) impl()->progress = tevBackend()->newProgress(impl());
    return impl()->progress;
}
TevInfoDialog::TevInfoDialog(const char* name) : TevDialogManager(name, TevKindInfo) {}
TevQuestionDialog::TevQuestionDialog(const char* name) : TevDialogManager(name, TevKindQuestion) {}
TevFileSelectionDialog::TevFileSelectionDialog(const char* name) : TevDialogManager(name, TevKindFileSelection) {}
TevFileSelectionDialog::~TevFileSelectionDialog() {}

void TevFileSelectionDialog::setDirectory(const char* directory) { impl()->directory = directory ? directory : ""; }

void TevFileSelectionDialog::setSelection(const char* selection) { impl()->selection = selection ? selection : ""; }

const char* TevFileSelectionDialog::chosenPath() { return impl()->hasChosen ? impl()->chosenPath.c_str() : nullptr; }
