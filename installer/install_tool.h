// The hand-off to the installation tool: the note goes down, then the tool
// runs with the staging directory and the run waits until it ends.
#ifndef DROVEL_INSTALL_TOOL_H
#define DROVEL_INSTALL_TOOL_H

#include "dialogs.h"
#include "paths.h"

// Takes the busy note down (off the screen before the tool starts), runs
// the tool and waits. When the shell cannot be started, says so; the tool's
// own exit status is not looked at.
void handToInstallTool(Dialogs& dialogs, const InstallPaths& paths);

#endif
