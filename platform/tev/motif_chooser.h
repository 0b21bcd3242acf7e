// A file chooser's own directory and file searches. Motif holds every path
// of the chooser as it is shown (motif_text_marks.h), so that its text fields can
// show and take any name; these searches turn a path back into its bytes to
// read the directory, and hand Motif the entries as they are shown. Like
// Motif's own searches they list every entry, hidden ones too, with "." and
// "..", sorted by their bytes, as whole paths.
#ifndef TEV_MOTIF_CHOOSER_H
#define TEV_MOTIF_CHOOSER_H

#include <Xm/Xm.h>

#include <string>
#include <vector>

#include "platform/tev/tev_backend.h"

// What a chooser lists, held as its user data (set before it is made: it
// searches as it is created).
struct ChooserLists {
    Widget box = nullptr;               // the file selection box, once made
    TevDialogImpl* dialog = nullptr;    // its preset selection and directory
    std::string listed;                 // the directory it lists (bytes)
    std::vector<std::string> items[2];  // the paths (bytes) in its Directories and Files lists
};

// The paths (bytes) a file chooser offered, the first first: the entries
// selected in its lists (of two that look alike, the one picked), the
// directory it lists, its selection and directory as preset.
std::vector<std::string> offeredPaths(const ChooserLists& lists);

// The directory itself when it is one, else the nearest one above it that
// exists ("/" at last): the chooser opens there, not at a place that is gone.
std::string nearestExistingDirectory(std::string directory);

// The chooser's XmNdirSearchProc and XmNfileSearchProc.
void searchDirectories(Widget chooser, XtPointer data);
void searchFiles(Widget chooser, XtPointer data);

#endif
