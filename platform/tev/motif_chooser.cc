#include "platform/tev/motif_chooser.h"

#include <Xm/FileSB.h>
#include <Xm/List.h>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/tev/motif_fallback.h"
#include "platform/tev/motif_text.h"
#include "platform/tev/motif_text_marks.h"

namespace {

// The names in directory (bytes, ending in "/") that are directories, or
// regular files whose shown names match pattern (as shown); false when it
// cannot be read.
bool entriesOf(const std::string& directory, bool directories, const std::string& pattern,
               std::vector<std::string>* names) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        struct stat st;
        if (stat((directory + entry->d_name).c_str(), &st) != 0) continue;
        bool wanted = directories
                          ? S_ISDIR(st.st_mode)
                          : S_ISREG(st.st_mode) && fnmatch(pattern.c_str(), shown(entry->d_name).c_str(), 0) == 0;
        if (wanted) names->push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names->begin(), names->end());
    return true;
}

// Sets a list resource of the chooser to directory's entries, shown; paths
// takes them as they are.
void setListItems(Widget chooser, unsigned char child, const char* items, const char* count,
                  const std::string& directory, const std::vector<std::string>& names, const char* flag, Boolean value,
                  std::vector<std::string>* paths) {
    std::vector<XmString> list;
    paths->clear();
    Widget drawer = XmFileSelectionBoxGetChild(chooser, child);
    for (const std::string& name : names) {
        paths->push_back(directory + name);
        list.push_back(drawer ? drawnString(drawer, shown(directory + name), Order::logical)
                              : xmString(shown(directory + name)));
    }
    XtVaSetValues(chooser, items, list.empty() ? nullptr : list.data(), count, static_cast<int>(list.size()), flag,
                  value, XmNlistUpdated, True, nullptr);
    for (XmString s : list) XmStringFree(s);
}

// The chooser's lists, which it holds as its user data.
ChooserLists* listsOf(Widget chooser) {
    XtPointer data = nullptr;
    XtVaGetValues(chooser, XmNuserData, &data, nullptr);
    return static_cast<ChooserLists*>(data);
}

std::string directoryBytes(Widget chooser, XmString shownDirectory) {
    std::string directory = pathBytes(textOf(shownDirectory), offeredPaths(*listsOf(chooser)));
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory;
}

}  // namespace

std::string nearestExistingDirectory(std::string directory) {
    struct stat st;
    while (directory.size() > 1 && (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        size_t slash = directory.find_last_of('/', directory.find_last_not_of('/'));
        directory = slash == std::string::npos || slash == 0 ? "/" : directory.substr(0, slash);
    }
    return directory;
}

std::vector<std::string> offeredPaths(const ChooserLists& chooser) {
    std::vector<std::string> paths;
    const unsigned char lists[2] = {XmDIALOG_DIR_LIST, XmDIALOG_LIST};
    for (int i = 0; i < 2; i++) {
        Widget list = chooser.box ? XmFileSelectionBoxGetChild(chooser.box, lists[i]) : nullptr;
        int* positions = nullptr;
        int count = 0;
        if (!list || !XmListGetSelectedPos(list, &positions, &count)) continue;
        for (int k = 0; k < count; k++)
            if (positions[k] >= 1 && static_cast<size_t>(positions[k]) <= chooser.items[i].size())
                paths.push_back(chooser.items[i][positions[k] - 1]);
        XtFree(reinterpret_cast<char*>(positions));
    }
    for (const std::string& path : {chooser.listed, chooser.dialog->selection, chooser.dialog->directory})
        if (!path.empty()) paths.push_back(path);
    return paths;
}

// A directory that cannot be read (a typed filter that names none) is
// searched at the nearest directory above it that exists, written as it is
// shown, so that the chooser never lists a place that is gone.
void searchDirectories(Widget chooser, XtPointer data) {
    auto* search = static_cast<XmFileSelectionBoxCallbackStruct*>(data);
    std::string directory = directoryBytes(chooser, search->dir);
    std::vector<std::string> names;
    if (!entriesOf(directory, true, "", &names)) {
        directory = nearestExistingDirectory(directory);
        if (directory.back() != '/') directory += '/';
        if (!entriesOf(directory, true, "", &names)) {
            XtVaSetValues(chooser, XmNdirectoryValid, False, XmNlistUpdated, False, nullptr);
            return;
        }
        XmStringFree(search->dir);
        search->dir = xmString(shown(directory));
        search->dir_length = XmStringLength(search->dir);
    }
    ChooserLists* lists = listsOf(chooser);
    setListItems(chooser, XmDIALOG_DIR_LIST, XmNdirListItems, XmNdirListItemCount, directory, names, XmNdirectoryValid,
                 True, &lists->items[0]);
    lists->listed = directory;
}

void searchFiles(Widget chooser, XtPointer data) {
    auto* search = static_cast<XmFileSelectionBoxCallbackStruct*>(data);
    std::string directory = directoryBytes(chooser, search->dir);
    std::vector<std::string> names;
    entriesOf(directory, false, textOf(search->pattern), &names);
    setListItems(chooser, XmDIALOG_LIST, XmNfileListItems, XmNfileListItemCount, directory, names, XmNlistUpdated, True,
                 &listsOf(chooser)->items[1]);
}
