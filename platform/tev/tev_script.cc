// The scripted back end: no X connection at all; the answers come from
// $TEV_SCRIPT (its form: docs/design.md).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/tev/tev_backend.h"
#include "platform/tev/tev_clock.h"
#include "platform/tev/tev_transcript.h"

namespace {

const int scriptFailureStatus = 70;
const double showInterval = 0.1;  // seconds

class ScriptProgress : public TevProgress {
public:
    ScriptProgress(int id, bool cancels, double cancelAt) : id_(id), cancels_(cancels), cancelAt_(cancelAt) {}

    void start(void (*cancel)(void*), void* context) override {
        cancel_ = cancel;
        context_ = context;
        started_ = true;
    }

    void show(double fraction) override {
        if (!started_ || finished_) return;
        double f = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
        const bool press = cancels_ && !pressed_ && f >= cancelAt_;
        const bool first = shown_ < 0;
        if (!first && f <= shown_ && !press) return;
        if (f < shown_) f = shown_;
        double now = monotonicSeconds();
        if (first || press || f >= 1 || now - lastShown_ >= showInterval) {
            char number[32];
            snprintf(number, sizeof number, "%.6g", f);
            tevTranscript("{\"event\":\"progress\",\"id\":" + std::to_string(id_) + ",\"fraction\":" + number + "}");
            shown_ = f;
            lastShown_ = now;
        }
        if (press) {
            pressed_ = true;
            cancel_(context_);
        }
    }

    void finish() override { finished_ = true; }

private:
    int id_;
    bool cancels_;
    double cancelAt_;
    void (*cancel_)(void*) = nullptr;
    void* context_ = nullptr;
    bool started_ = false, finished_ = false, pressed_ = false;
    double shown_ = -1, lastShown_ = 0;
};

class ScriptBackend : public TevBackend {
public:
    explicit ScriptBackend(const char* scriptPath) : scriptPath_(scriptPath) { script_ = fopen(scriptPath, "r"); }

    void appCreated(char*, int*, char**) override {
        if (!script_) {
            fprintf(stderr, "tev: cannot open script %s: %s\n", scriptPath_.c_str(), strerror(errno));
            exit(scriptFailureStatus);
        }
        if (const char* at = getenv("TEV_CANCEL_AT")) {
            const char* fraction = at;
            char* end = nullptr;
            if (const char* colon = strchr(at, ':')) {
                cancelIn_ = strtol(at, &end, 10);
                if (end != colon || end == at || cancelIn_ < 1) cancelIn_ = -1;
                fraction = colon + 1;
            }
            cancelAt_ = strtod(fraction, &end);
            if (end == fraction || *end != '\0' || cancelAt_ != cancelAt_ || cancelIn_ < 0) {
                fprintf(stderr, "tev: TEV_CANCEL_AT is no fraction: %s\n", at);
                exit(scriptFailureStatus);
            }
            cancels_ = true;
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
    TevProgress* newProgress(TevDialogImpl* d) override {
        return new ScriptProgress(d->id, cancels_ && (cancelIn_ == 0 || cancelIn_ == d->id), cancelAt_);
    }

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
    bool cancels_ = false;
    long cancelIn_ = 0;  // the note's id; 0: every note
    double cancelAt_ = 0;
};

}  // namespace

TevBackend* tevNewScriptBackend(const char* scriptPath) { return new ScriptBackend(scriptPath); }
