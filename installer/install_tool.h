// The hand-off to the installation tool (drovel(1), "The installation tool").
#ifndef DROVEL_INSTALL_TOOL_H
#define DROVEL_INSTALL_TOOL_H

#include "window/dialogs.h"
#include "installer/paths.h"

// Whether the configured installation tool is an executable file.
bool installToolPresent();

enum class ToolRun { succeeded, failed };

// Takes the busy note down (off the screen before the tool starts), runs
// the tool and waits. When the shell cannot be started, says so. The tool
// failed when it could not be started, exited non-zero or was killed.
ToolRun handToInstallTool(Dialogs& dialogs, const InstallPaths& paths);

#endif
