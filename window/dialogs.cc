// The installer's dialogs carried out by DrovelWin, texts in the user's
// language (the catalogs of textDomain).
#include "window/dialogs.h"

#include <libintl.h>

#include <cstdlib>

#include "window/drovel_win.h"

namespace {

char applicationClass[] = "floxen";
const char* const windowName = "drovel";

// A text in the user's language (a composed one comes so already).
const char* shown(const std::string& text) { return dgettext(textDomain, text.c_str()); }

class FrameworkProgress : public NoteProgress {
public:
    void start(void (*cancel)(void*), void* context) override { reporter->start(cancel, context); }
    void show(double fraction) override { reporter->show(fraction); }
    void finish() override { reporter->finish(); }

    TevProgress* reporter = nullptr;
};

class WindowDialogs : public Dialogs {
public:
    WindowDialogs(int* argc, char** argv) : app_(applicationClass, argc, argv, nullptr, 0), window_(windowName) {
        window_.setTitle(windowTitle);
    }

    int ask(const std::string& message, const std::vector<std::string>& labels, int defaultLabel) override {
        window_.clearQueryButtons();
        for (size_t i = 0; i < labels.size(); i++)
            window_.addQueryButton(shown(labels[i]), static_cast<int>(i) == defaultLabel);
        return window_.popupQuery(shown(message));
    }

    bool choosePath(const std::string& initialPath, std::string* chosen) override {
        char* path = window_.popupFileSelection(initialPath.c_str());
        if (!path) return false;
        *chosen = path;
        free(path);
        return true;
    }

    void noteUp(const std::string& message) override {
        window_.popupMsg(shown(message));
        theApplication->flushPendingEvents();
    }

    void noteDown() override {
        window_.popdownMsg();
        theApplication->flushPendingEvents();
    }

    NoteProgress* noteProgress() override {
        progress_.reporter = window_.msgProgress();
        return progress_.reporter ? &progress_ : nullptr;
    }

private:
    FrameworkProgress progress_;
    // Declared in the order of construction: the window goes first on the way out.
    TevApp app_;
    DrovelWin window_;
};

}  // namespace

std::unique_ptr<Dialogs> openDialogs(int* argc, char** argv) {
    return std::unique_ptr<Dialogs>(new WindowDialogs(argc, argv));
}
