// Removing a tree with a note once it takes longer than a moment.
#ifndef DROVEL_REMOVAL_H
#define DROVEL_REMOVAL_H

#include <string>

#include "dialogs.h"

// How long a removal runs before its note is posted.
const int removalNoteAfterMs = 300;

// removeDir(path), with the note message up once it has run for
// removalNoteAfterMs, taken down when it ends; where a note was up
// (noteBefore its text, else null) it gives way, and comes back after.
// Returns 0 when path is gone.
int removeWithNote(Dialogs& dialogs, const std::string& path, const char* message, const char* noteBefore = nullptr);

#endif
