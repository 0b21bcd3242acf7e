#include "install_tool.h"

#include "command.h"
#include "messages.h"

void handToInstallTool(Dialogs& dialogs, const InstallPaths& paths) {
    dialogs.noteDown();
    if (runWithGivenEnvironment(installToolCommand(paths.absoluteStaging)) < 0)
        dialogs.notice(installToolNotStarted, okLabel);
}
