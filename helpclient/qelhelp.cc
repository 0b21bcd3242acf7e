// The help-request client: process-wide state filled by QelHelpInit, and
// the delivery of requests to the help server through an X selection and a
// window property. What callers see is QelHelpInit(3) and QelHelpMsg(3)'s;
// why it is built so: docs/design.md.
#include "helpclient/qelhelp.h"

#include <X11/Xresource.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "programs.h"
#include "helpclient/request_text.h"
#include "shellquote/shell_quote.h"
#include "platform/ticks/ticks.h"

namespace {

const int maxNaps = 61;
// The dialog tool's command line for the notice: the text options before
// its button and header, and after them.
std::string noticeCommand(const std::string& before, const std::string& after) {
    return std::string(dialogToolProgram) + " " + before + "-B Ok -header \"Help Error\" " + after +
           "-icon warning > /dev/null &";
}

// The notice shown when the server program is missing, naming the
// configured dialog tool and server program (programs.h).
std::string builtInNotice() {
    return noticeCommand(std::string("-t \"QelHelp server program (") + helpServerProgram +
                             ") not found.\" -t \"Please install scrivel.sw.qelhelp and try again.\" ",
                         "");
}

Display* helpDisplay = nullptr;
char* clientName = nullptr;
char* clientSeparator = nullptr;
char clientTitle[128];
char clientSubsys[128];
char serverAtomName[80];
char localeName[16];
Atom requestAtom = 0;
Atom serverAtom = 0;
XrmDatabase resourceDb = nullptr;
int xErrorSeen = 0;
int waitCount = 0;

// Reads a resource of the client into field, a buffer of size bytes.
void readResource(const char* option, const char* fullName, const char* fullClass, char* field, size_t size) {
    if (helpDisplay) {
        if (const char* value = XGetDefault(helpDisplay, clientName, option)) {
            copyField(field, size, value, SIZE_MAX);
            return;
        }
    }
    if (!resourceDb) {
        char path[256];
        int n = snprintf(path, sizeof path, "/usr/lib/X11/%s%sapp-defaults/%s", localeName, localeName[0] ? "/" : "",
                         clientName);
        if (n > 0 && static_cast<size_t>(n) < sizeof path) resourceDb = XrmGetFileDatabase(path);
    }
    if (!resourceDb) return;
    char* type = nullptr;
    XrmValue value;
    if (XrmGetResource(resourceDb, fullName, fullClass, &type, &value) && value.addr)
        copyField(field, size, value.addr, value.size);
}

void readHelpResources() {
    readResource("helpSubSys", "*helpSubSys", "*HelpSubSys", clientSubsys, sizeof clientSubsys);
    readResource("helpTitle", "*helpTitle", "*HelpTitle", clientTitle, sizeof clientTitle);
    if (!clientTitle[0]) copyField(clientTitle, sizeof clientTitle, clientName, SIZE_MAX);
}

int internServerAtom() {
    if (helpDisplay) serverAtom = XInternAtom(helpDisplay, serverAtomName, False);
    return serverAtom != 0;
}

// Both atoms on the display now in use, in one round trip.
void internAtoms() {
    char* names[2] = {const_cast<char*>("QEL_HELP_REQUEST"), serverAtomName};
    Atom atoms[2] = {0, 0};
    if (XInternAtoms(helpDisplay, names, 2, False, atoms)) {
        requestAtom = atoms[0];
        serverAtom = atoms[1];
    } else {
        requestAtom = serverAtom = 0;  // interned again when they are needed
    }
}

// In a child of startInBackground: hands errno to the parent through the
// pipe and ends.
[[noreturn]] void failStart(int fd) {
    int error = errno;
    if (write(fd, &error, sizeof error) < 0) {
        // The parent sees the pipe close without word: nothing more to do.
    }
    _exit(127);
}

// Runs command through /bin/sh in a grandchild and returns at once. Returns
// false when no shell could be started (a fork or the exec failed).
bool startInBackground(const char* command) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    // Only async-signal-safe calls between fork and exec: the host may have threads.
    pid_t child = fork();
    if (child == 0) {
        pid_t shell = fork();
        if (shell < 0) failStart(pipeFds[1]);
        if (shell == 0) {
            struct sigaction dfl;
            memset(&dfl, 0, sizeof dfl);
            dfl.sa_handler = SIG_DFL;
            sigaction(SIGCHLD, &dfl, nullptr);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
            failStart(pipeFds[1]);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    bool started = child > 0;
    if (started) {
        // The child ends at once; with SIGCHLD ignored, or reaped by the
        // host, this returns ECHILD instead, which is as good.
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
        int error = 0;
        ssize_t n;
        while ((n = read(pipeFds[0], &error, sizeof error)) < 0 && errno == EINTR) {}
        started = n == 0;  // closed on exec: the shell runs
    }
    close(pipeFds[0]);
    return started;
}

bool isExecutableFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

int trapXError(Display*, XErrorEvent*) {
    xErrorSeen = 1;
    return 0;
}

Window findHelpServer(Display* display) {
    if (!serverAtom && !internServerAtom()) return None;
    return XGetSelectionOwner(display, serverAtom);
}

void showHelpError() {
    if (!isExecutableFile(dialogToolProgram)) return;
    char path[256];
    int n = snprintf(path, sizeof path, "/usr/lib/X11%s%s/app-defaults/Tablinum", localeName[0] ? "/" : "", localeName);
    std::string command = builtInNotice();
    const size_t commandSize = 512;  // the notice file's command line, terminator included, at most
    if (n > 0 && static_cast<size_t>(n) < sizeof path && access(path, R_OK) != -1) {
        std::string withFile = noticeCommand("", "-file " + shellQuote(path) + "  ");
        if (withFile.size() < commandSize) command = withFile;
    }
    if (system(command.c_str()) != 0) {
        // The notice is best effort: nothing to report it to.
    }
}

int startServerAndNap() {
    if (waitCount == 0) {
        if (!isExecutableFile(helpServerProgram) || !startInBackground(helpServerProgram)) {
            showHelpError();
            return 0;
        }
    }
    napTicks(sysconf(_SC_CLK_TCK));
    return 1;
}

int sendHelpRequest(const char* key, const char* command, const char* book, const char* userData) {
    if (!helpDisplay) return 0;
    waitCount = 0;
    Window server = findHelpServer(helpDisplay);
    while (server == None) {
        if (!startServerAndNap()) return 1;
        if (++waitCount >= maxNaps) return 0;
        server = findHelpServer(helpDisplay);
    }
    std::string text =
        helpRequestText(clientName, command, book, key, clientSeparator, userData, clientTitle, clientSubsys);
    if (!requestAtom) requestAtom = XInternAtom(helpDisplay, "QEL_HELP_REQUEST", False);
    XErrorHandler previous = XSetErrorHandler(trapXError);
    xErrorSeen = 0;
    XChangeProperty(helpDisplay, server, requestAtom, requestAtom, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<int>(text.size() + 1));
    // An error caused by the write must arrive while the trap is in place.
    XSync(helpDisplay, False);
    XSetErrorHandler(previous);
    return xErrorSeen ? 0 : 1;
}

// The character type's locale as the host's environment named it. A host on
// the window framework runs with a UTF-8 character type ("C.UTF-8") where
// the environment names no locale at all: that is the framework's choice,
// not a locale the user named, and counts as "C".
const char* namedLocale() {
    const char* locale = setlocale(LC_CTYPE, nullptr);
    if (!locale || strcmp(locale, "C.UTF-8") != 0) return locale;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(variable);
        if (value && value[0]) return locale;
    }
    return "C";
}

}  // namespace

extern "C" int QelHelpInit(Display* display, const char* name, const char* separator) {
    helpDisplay = display;
    free(clientSeparator);
    clientSeparator = strdup(separator && separator[0] ? separator : ".");
    if (!serverAtomName[0]) {
        strcpy(serverAtomName, "QEL_HELP_SERVER");
        const char* locale = namedLocale();
        if (locale && locale[0] && strcmp(locale, "C") != 0 && strlen(locale) < sizeof localeName) {
            strcpy(localeName, locale);
            strcat(serverAtomName, "_");
            strcat(serverAtomName, localeName);
        } else {
            localeName[0] = '\0';
        }
    }
    if (name) {
        free(clientName);
        clientName = strdup(name);
        clientTitle[0] = '\0';
        clientSubsys[0] = '\0';
        readHelpResources();
    }
    if (helpDisplay) internAtoms();
    return 1;
}

extern "C" int QelHelpMsg(const char* key, const char* book, const char* userData) {
    return sendHelpRequest(key, "view", book, userData);
}

extern "C" int QelHelpIndexMsg(const char* key, const char* book) {
    return sendHelpRequest(key, "list", book, nullptr);
}
