#include <fcntl.h>
#include <unistd.h>

#include "entry.h"
#include "window_dialogs.h"

namespace {

// Started with a standard descriptor closed, the program would hand its
// number to the first file it opens (the download, a transcript, a staging
// file), and what it and its commands write to standard output or error
// would land there: each closed one is opened on /dev/null first. Where
// not even that can be opened, the program ends with status 1.
bool standardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) return false;  // the numbers below it are open, so this one is too
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!standardDescriptorsOpen()) return 1;
    return drovelMain(argc, argv, openDialogs);
}
