// The scripted back end: no X connection at all. Each postForAnswer takes
// the next answer line of $TEV_SCRIPT (blank lines and lines beginning with
// '#' are skipped): an integer for a question, notice or busy dialog; for a
// file selection an integer, optionally followed by one blank and a path
// (the rest of the line, byte for byte) that becomes chosenPath with the
// code 1 or 2; the code 1 or 2 alone accepts the preset selection. A line that does not fit, or no line left: one line
// "tev: ..." on standard error and exit status 70.
//
// Every framework event appends one JSON object on one line to
// $TEV_TRANSCRIPT, written and flushed before the event takes effect.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tev_backend.h"

namespace {

const int scriptFailureStatus = 70;

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

const char* kindName(TevDialogKind kind) {
    switch (kind) {
    case TevKindBusy: return "busy";
    case TevKindInfo: return "info";
    case TevKindQuestion: return "question";
    case TevKindFileSelection: return "fileSelection";
    }
    return "busy";
}

class ScriptBackend : public TevBackend {
public:
    ScriptBackend(const char* scriptPath, const char* transcriptPath)
        : scriptPath_(scriptPath) {
        script_ = fopen(scriptPath, "r");
        if (transcriptPath) transcript_ = fopen(transcriptPath, "a");
    }

    void appCreated(char* className, int*, char**) override {
        if (!script_) {
            fprintf(stderr, "tev: cannot open script %s: %s\n", scriptPath_.c_str(), strerror(errno));
            exit(scriptFailureStatus);
        }
        write("{\"event\":\"app\",\"className\":" + jsonString(className) + "}");
    }
    void appDestroyed() override { write("{\"event\":\"~app\"}"); }
    void windowCreated(const char* name) override {
        write("{\"event\":\"window\",\"name\":" + jsonString(name) + "}");
    }
    void windowTitle(const char* name, const char* title) override {
        write("{\"event\":\"setTitle\",\"window\":" + jsonString(name) +
              ",\"title\":" + jsonString(title) + "}");
    }
    void windowDestroyed(const char* name) override {
        write("{\"event\":\"~window\",\"name\":" + jsonString(name) + "}");
    }
    void flush() override { write("{\"event\":\"flush\"}"); }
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
        std::string json = postHead(d, "answer", message) + ",\"answer\":" + std::to_string(code);
        if (d->kind == TevKindFileSelection)
            json += std::string(",\"chosenPath\":") + (d->hasChosen ? jsonString(d->chosenPath) : "null");
        write(json + "}");
        return static_cast<int>(code);
    }

    void postPassive(TevDialogImpl* d, const char* message) override {
        write(postHead(d, "passive", message) + "}");
    }
    void unpost(TevDialogImpl* d) override {
        write("{\"event\":\"unpost\",\"id\":" + std::to_string(d->id) + "}");
    }
    void dialogDestroyed(TevDialogImpl* d) override {
        write("{\"event\":\"destroy\",\"id\":" + std::to_string(d->id) + "}");
    }

private:
    std::string postHead(TevDialogImpl* d, const char* mode, const char* message) {
        std::string json = "{\"event\":\"post\",\"id\":" + std::to_string(d->id) +
                           ",\"mode\":\"" + mode + "\",\"kind\":\"" + kindName(d->kind) +
                           "\",\"name\":" + jsonString(d->name) +
                           ",\"title\":" + (d->hasTitle ? jsonString(d->title) : "null") + ",\"labels\":[";
        for (int i = 0; i < 3; i++) {
            if (i) json += ",";
            json += d->hasLabel[i] ? jsonString(d->label[i]) : "null";
        }
        json += "],\"message\":" + jsonString(message);
        if (d->kind == TevKindFileSelection)
            json += ",\"directory\":" + jsonString(d->directory) + ",\"selection\":" + jsonString(d->selection);
        return json;
    }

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
        fprintf(stderr, "tev: %s dialog \"%s\" (%s): %s\n", kindName(d->kind), d->name.c_str(),
                message, why.c_str());
        fflush(stderr);
        exit(scriptFailureStatus);
    }

    void write(const std::string& json) {
        if (!transcript_) return;
        fputs(json.c_str(), transcript_);
        putc('\n', transcript_);
        fflush(transcript_);
    }

    std::string scriptPath_;
    FILE* script_ = nullptr;
    FILE* transcript_ = nullptr;
};

}  // namespace

TevBackend* tevNewScriptBackend(const char* scriptPath, const char* transcriptPath) {
    return new ScriptBackend(scriptPath, transcriptPath);
}
