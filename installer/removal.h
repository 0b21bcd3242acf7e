// Removing a tree while the user waits: a removal that takes longer than a
// moment has its note, so that no text claims work that has stopped.
#ifndef DROVEL_REMOVAL_H
#define DROVEL_REMOVAL_H

#include <string>

#include "window/dialogs.h"

// How long a removal runs before its note is posted.
const int removalNoteAfterMs = 300;

// removeDir(path), with the note message up once it has run for
// removalNoteAfterMs, taken down when it ends; where a note was up
// (noteBefore its text, else null) it gives way, and comes back after.
// Returns 0 when path is gone.
int removeWithNote(Dialogs& dialogs, const std::string& path, const char* message, const char* noteBefore = nullptr);

#endif
