#include "installer/install_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include "installer/files/command.h"
#include "installer/messages.h"
#include "programs.h"

bool installToolPresent() {
    struct stat st;
    return stat(installToolProgram, &st) == 0 && S_ISREG(st.st_mode) && access(installToolProgram, X_OK) == 0;
}

ToolRun handToInstallTool(Dialogs& dialogs, const InstallPaths& paths) {
    dialogs.noteDown();
    int result = runWithGivenEnvironment(installToolCommand(paths.staging));
    if (result < 0) dialogs.notice(installToolNotStarted, okLabel);
    return result == 0 ? ToolRun::succeeded : ToolRun::failed;
}
