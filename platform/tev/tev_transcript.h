// The transcript of framework events ($TEV_TRANSCRIPT: docs/design.md): one
// JSON object a line, written and flushed before the event takes effect.
#ifndef TEV_TRANSCRIPT_H
#define TEV_TRANSCRIPT_H

#include <string>

#include "platform/tev/tev.h"

struct TevDialogImpl;

// "busy", "info", "question" or "fileSelection".
const char* tevKindName(TevDialogKind kind);

// s as a JSON string: " \ and bytes below 0x20 escaped, bytes from 0x80 up
// as they are.
std::string tevJsonString(const std::string& s);

// Appends one event line (a JSON object) when a transcript is asked for.
void tevTranscript(const std::string& json);

// The "post" event of a dialog; answer and chosenPath only with mode "answer".
std::string tevPostEvent(const TevDialogImpl* dialog, const char* mode, const char* message, const int* answer);

#endif
