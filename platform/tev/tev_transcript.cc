#include "platform/tev/tev_transcript.h"

#include <cstdio>
#include <cstdlib>

#include "platform/tev/tev_backend.h"

const char* tevKindName(TevDialogKind kind) {
    switch (kind) {
    case TevKindBusy: return "busy";
    case TevKindInfo: return "info";
    case TevKindQuestion: return "question";
    case TevKindFileSelection: return "fileSelection";
    }
    return "busy";
}

namespace {

FILE* transcriptFile() {
    static bool opened = false;
    static FILE* file = nullptr;
    if (!opened) {
        opened = true;
        if (const char* path = getenv("TEV_TRANSCRIPT")) file = fopen(path, "a");
    }
    return file;
}

}  // namespace

std::string tevJsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

void tevTranscript(const std::string& json) {
    FILE* f = transcriptFile();
    if (!f) return;
    fputs(json.c_str(), f);
    putc('\n', f);
    fflush(f);
}

std::string tevPostEvent(const TevDialogImpl* d, const char* mode, const char* message, const int* answer) {
    std::string json = "{\"event\":\"post\",\"id\":" + std::to_string(d->id) + ",\"mode\":\"" + mode +
                       "\",\"kind\":\"" + tevKindName(d->kind) + "\",\"name\":" + tevJsonString(d->name) +
                       ",\"title\":" + (d->hasTitle ? tevJsonString(d->title) : "null") + ",\"labels\":[";
    for (int i = 0; i < 3; i++) {
        if (i) json += ",";
        json += d->hasLabel[i] ? tevJsonString(d->label[i]) : "null";
    }
    json += "],\"message\":" + tevJsonString(message);
    bool file = d->kind == TevKindFileSelection;
    if (file) json += ",\"directory\":" + tevJsonString(d->directory) + ",\"selection\":" + tevJsonString(d->selection);
    if (answer) {
        json += ",\"answer\":" + std::to_string(*answer);
        if (file) json += std::string(",\"chosenPath\":") + (d->hasChosen ? tevJsonString(d->chosenPath) : "null");
    }
    return json + "}";
}
