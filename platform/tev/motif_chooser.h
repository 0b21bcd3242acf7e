// A file chooser's searches: every entry, sorted by bytes, read by the
// paths' bytes and handed to Motif as shown (motif_text_marks.h).
#ifndef TEV_MOTIF_CHOOSER_H
#define TEV_MOTIF_CHOOSER_H

#include <Xm/Xm.h>

#include <string>
#include <vector>

#include "platform/tev/tev_backend.h"

// What a chooser lists, its user data (set before it is made).
struct ChooserLists {
    Widget box = nullptr;               // the file selection box, once made
    TevDialogImpl* dialog = nullptr;    // its preset selection and directory
    std::string listed;                 // the directory it lists (bytes)
    std::vector<std::string> items[2];  // the paths (bytes) in its Directories and Files lists
};

// The paths (bytes) a chooser offered, first first: its selected entries,
// the directory it lists, its preset selection and directory.
std::vector<std::string> offeredPaths(const ChooserLists& lists);

// directory, or the nearest existing one above it ("/" at last).
std::string nearestExistingDirectory(std::string directory);

// The chooser's XmNdirSearchProc and XmNfileSearchProc.
void searchDirectories(Widget chooser, XtPointer data);
void searchFiles(Widget chooser, XtPointer data);

#endif
