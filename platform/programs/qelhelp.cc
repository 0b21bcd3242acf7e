// Stand-in for the help server, installed at /usr/sbin/qelhelp by tests
// and demos.
//
// Started by the shell, it returns as soon as a background process of its
// own owns the server selection on $DISPLAY: "QEL_HELP_SERVER", with "_"
// and the locale name of LC_CTYPE appended under a locale other than "C"
// (QELHELP_SELECTION overrides the name). That process appends every
// request it receives, the property's text, one per line, to the file
// named by QELHELP_RECORD, and ends when it loses the selection or the
// display goes away. Requests share one property: one that replaces an
// earlier request before it was read is the only one received.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string selectionName() {
    if (const char* name = getenv("QELHELP_SELECTION")) return name;
    const char* locale = setlocale(LC_CTYPE, "");
    std::string name = "QEL_HELP_SERVER";
    if (locale && locale[0] && strcmp(locale, "C") != 0 && strlen(locale) <= 15) name += std::string("_") + locale;
    return name;
}

void record(const unsigned char* data, unsigned long length) {
    const char* path = getenv("QELHELP_RECORD");
    if (!path) return;
    if (FILE* f = fopen(path, "a")) {
        fwrite(data, 1, length, f);
        fputc('\n', f);
        fclose(f);
    }
}

[[noreturn]] void serve(int ready) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) _exit(1);
    Atom selection = XInternAtom(display, selectionName().c_str(), False);
    Atom request = XInternAtom(display, "QEL_HELP_REQUEST", False);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    XSetSelectionOwner(display, selection, window, CurrentTime);
    bool owner = XGetSelectionOwner(display, selection) == window;
    if (write(ready, owner ? "1" : "0", 1) != 1 || !owner) _exit(1);
    close(ready);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear) _exit(0);
        if (event.type != PropertyNotify || event.xproperty.atom != request ||
            event.xproperty.state != PropertyNewValue)
            continue;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, request, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            // The text arrives with its terminating NUL; record the text.
            record(data, count > 0 && data[count - 1] == '\0' ? count - 1 : count);
            XFree(data);
        }
    }
}

}  // namespace

int main() {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        close(fds[0]);
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        serve(fds[1]);
    }
    close(fds[1]);
    char answer = '0';
    if (read(fds[0], &answer, 1) != 1) return 1;
    return answer == '1' ? 0 : 1;
}
