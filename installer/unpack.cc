#include "unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command.h"
#include "messages.h"

namespace {

// Flushes the staging file system so that the unpacked tree survives a crash
// once the archive is emptied. Returns false when that cannot be made sure.
bool makeDurable(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    bool synced = syncfs(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

Outcome unpackArchive(Dialogs& dialogs, const InstallPaths& paths) {
    // A FIFO would keep tar waiting for a writer, a device or directory is no
    // archive: only a regular file is handed to tar.
    struct stat archive;
    if (stat(paths.absoluteArchive.c_str(), &archive) != 0 || !S_ISREG(archive.st_mode)) {
        dialogs.notice(unpackFailedText(paths.archive), okLabel);
        return endRun(1);
    }
    std::string line = unpackCommand(paths.absoluteArchive);
    int result = runCommand(line);
    if (result < 0) {
        dialogs.notice(commandNotStartedText(line, result), okLabel);
        return endRun(1);
    }
    if (result > 0) {
        dialogs.notice(unpackFailedText(paths.archive), okLabel);
        return endRun(1);
    }
    return goOn();
}

void emptyArchive(const InstallPaths& paths) {
    bool durable = makeDurable(paths.absoluteStaging);
    chdir("/tmp");
    if (!durable) return;  // the download stays the safe copy
    int fd = open(paths.absoluteArchive.c_str(), O_WRONLY | O_TRUNC);
    if (fd >= 0) close(fd);
}
