// Removing a tree with a note once it takes longer than a moment.
#ifndef DROVEL_REMOVAL_H
#define DROVEL_REMOVAL_H

#include <string>

#include "window/dialogs.h"

// How long a removal runs before its note is posted.
const int removalNoteAfterMs = 300;

// removeDir(path), with the note message after removalNoteAfterMs; a note
// that was up (noteBefore) gives way and comes back. 0 when path is gone.
int removeWithNote(Dialogs& dialogs, const std::string& path, const char* message, const char* noteBefore = nullptr);

#endif
