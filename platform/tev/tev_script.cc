// The scripted back end: no X connection at all. Each postForAnswer takes
// the next answer line of $TEV_SCRIPT (blank lines and lines beginning with
// '#' are skipped): an integer for a question, notice or busy dialog; for a
// file selection an integer, optionally followed by one blank and a path
// (the rest of the line, byte for byte) that becomes chosenPath with the
// code 1 or 2; the code 1 or 2 alone accepts the preset selection. A line
// that does not fit, or no line left: one line "tev: ..." on standard error
// and exit status 70. The transcript is written by tev.cc for both back ends.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tev_backend.h"
#include "tev_transcript.h"

namespace {

const int scriptFailureStatus = 70;

class ScriptBackend : public TevBackend {
public:
    explicit ScriptBackend(const char* scriptPath) : scriptPath_(scriptPath) { script_ = fopen(scriptPath, "r"); }

    void appCreated(char*, int*, char**) override {
        if (!script_) {
            fprintf(stderr, "tev: cannot open script %s: %s\n", scriptPath_.c_str(), strerror(errno));
            exit(scriptFailureStatus);
        }
    }
    void windowTitle(const char*, const char*) override {}
    void flush() override {}
    void dialogCreated(TevDialogImpl*) override {}

    int postForAnswer(TevDialogImpl* d, const char* message) override {
        std::string line;
        if (!nextLine(&line)) fail(d, message, "no answer left");
        const char* p = line.c_str();
        char* end = nullptr;
        errno = 0;
        long code = strtol(p, &end, 10);
        bool digits = end != p && (*p == '-' || *p == '+' || (*p >= '0' && *p <= '9'));
        if (!digits || errno == ERANGE || code < INT_MIN || code > INT_MAX)
            fail(d, message, "answer is not an integer: " + line);
        if (*end != '\0') {
            if (d->kind != TevKindFileSelection || *end != ' ')
                fail(d, message, "answer does not fit the dialog: " + line);
            if (code == 1 || code == 2) {
                d->hasChosen = true;
                d->chosenPath = end + 1;
            }
        } else if (d->kind == TevKindFileSelection && (code == 1 || code == 2)) {
            d->hasChosen = true;  // accepted as preset
            d->chosenPath = d->selection;
        }
        return static_cast<int>(code);
    }

    void postPassive(TevDialogImpl*, const char*) override {}
    void unpost(TevDialogImpl*) override {}
    void dialogDestroyed(TevDialogImpl*) override {}

private:
    // Reads the next line that is neither blank nor a comment, without its
    // line end. Returns false at the end of the script.
    bool nextLine(std::string* line) {
        for (;;) {
            line->clear();
            int c;
            bool any = false;
            while ((c = getc(script_)) != EOF) {
                any = true;
                if (c == '\n') break;
                *line += static_cast<char>(c);
            }
            if (!any) return false;
            if (line->empty() || (*line)[0] == '#') continue;
            return true;
        }
    }

    [[noreturn]] void fail(TevDialogImpl* d, const char* message, const std::string& why) {
        fprintf(stderr, "tev: %s dialog \"%s\" (%s): %s\n", tevKindName(d->kind), d->name.c_str(), message,
                why.c_str());
        fflush(stderr);
        exit(scriptFailureStatus);
    }

    std::string scriptPath_;
    FILE* script_ = nullptr;
};

}  // namespace

TevBackend* tevNewScriptBackend(const char* scriptPath) { return new ScriptBackend(scriptPath); }
